// Colour and font values shared by the skin controls.
#pragma once

#include <QColor>
#include <QFont>
#include <QtGlobal>

// A colour as one 32-bit value with red in the low byte: R + 256 * G + 65536 * B.
// Values outside 0..0xFFFFFF are kept as they are (the image code compares them as
// signed integers); only their low three bytes are ever turned into a pixel.
using TColor = qint32;

constexpr TColor ColorFromRGB(int r, int g, int b) {
    return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int ColorRed(TColor c) {
    return c & 0xFF;
}
constexpr int ColorGreen(TColor c) {
    return (c >> 8) & 0xFF;
}
constexpr int ColorBlue(TColor c) {
    return (c >> 16) & 0xFF;
}
inline QColor ToQColor(TColor c) {
    return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c));
}
inline TColor FromQColor(const QColor& c) {
    return ColorFromRGB(c.red(), c.green(), c.blue());
}

constexpr TColor clBlack = 0;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMaroon = ColorFromRGB(128, 0, 0);

// A font together with the colour text is drawn in. The controls own one each;
// their writers copy the given value.
struct TFont {
    QFont Font;
    TColor Color = clBlack;

    friend bool operator==(const TFont& a, const TFont& b) {
        return a.Font == b.Font && a.Color == b.Color;
    }
};
