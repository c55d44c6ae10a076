// Draws every picture of the skin and the application icon and writes them as PNG files:
//
//   corvane_skin_gen OUTDIR      writes OUTDIR/skin/*.png and OUTDIR/icons/*.png
//
// Each skin picture is drawn twice by the same code: at its size (name.png) and at twice
// its size for screens scaled to 200 % (name@2x.png, Qt's naming, which gives the loaded
// picture a device pixel ratio of 2). Both are drawn in the same logical coordinates, so
// the large one has the same layout with twice the detail instead of doubled pixels.
//
// The PNGs in the source tree are this program's output, committed so that a build needs no
// generation step and the look does not depend on the fonts of the build machine. Run it by
// hand after changing the look: corvane_skin_gen resources
#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>

#include "corvane_config.h"

namespace {

// One accent colour (a deep teal) in three strengths, and neutral inks for a white ground.
const QColor kAccent(14, 122, 132);
const QColor kAccentLight(36, 160, 170);
const QColor kAccentDark(9, 88, 96);
const QColor kAccentTint(225, 241, 242);
const QColor kInk(36, 47, 54);
const QColor kMuted(98, 111, 119);
// The window draws its frame and separator lines in plain grey; the tab strip's base line
// continues one of them, so it uses the same grey.
const QColor kLine(128, 128, 128);
const QColor kGround(255, 255, 255);

const char* const kFamily = "DejaVu Sans";

enum class State { Leave, Move, Down };

using Draw = std::function<void(QPainter&, const QSizeF&)>;
using DrawState = std::function<void(QPainter&, const QSizeF&, State)>;

QFont SkinFont(int pixelSize, bool bold = false) {
    QFont font(kFamily);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Keeps drawn text clear of what lies beyond `limit` (the title buttons, the picture's edge).
void RequireEndsBefore(qreal end, qreal limit, const char* picture) {
    if (end > limit) {
        Fail(std::string(picture) + ": text runs to " + std::to_string(end) + ", limit " +
             std::to_string(limit));
    }
}

// The advance of `text` in logical pixels as drawn on `device`: on a picture drawn at twice
// the size the glyphs are those of the font at twice its pixel size, whose hinted advances
// need not be exactly twice the small ones.
qreal Advance(const QFont& font, const QString& text, const QPaintDevice* device) {
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    if (ratio == 1.0)
        return QFontMetricsF(font).horizontalAdvance(text);
    QFont scaled = font;
    scaled.setPixelSize(qRound(font.pixelSize() * ratio));
    if (font.letterSpacingType() == QFont::AbsoluteSpacing)
        scaled.setLetterSpacing(QFont::AbsoluteSpacing, font.letterSpacing() * ratio);
    return QFontMetricsF(scaled).horizontalAdvance(text) / ratio;
}

// Labels are part of the pictures, so a label cut off at the edge would go unnoticed on screen
// until someone looks; refuse to write such a picture, at either size.
void RequireFits(const QPainter& p, const QFont& font, const QString& text, qreal width,
                 const char* picture) {
    const qreal needed = Advance(font, text, p.device());
    if (needed > width) {
        Fail(std::string(picture) + ": \"" + text.toStdString() + "\" needs " +
             std::to_string(needed) + " px, has " + std::to_string(width));
    }
}

class Writer {
  public:
    explicit Writer(const QString& root) : root_(root) {
        for (const char* sub : {"skin", "icons"}) {
            if (!QDir(root_).mkpath(sub))
                Fail("cannot create " + (root_ + "/" + sub).toStdString());
        }
    }

    // An opaque picture for the white window ground (the widgets paint them unblended), at
    // its size and at twice its size.
    void Opaque(const QString& path, QSize size, const Draw& draw) {
        for (const int ratio : kRatios) {
            QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(kGround);
            Paint(image, draw);
            Save(image.convertToFormat(QImage::Format_RGB32), ScaledName(path, ratio));
        }
    }

    // A picture with an alpha channel (the icon, which sits on any panel or tray). The icon
    // comes in as many sizes as desktops ask for, so it is drawn at its one size.
    void Translucent(const QString& path, QSize size, const Draw& draw) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        Paint(image, draw);
        Save(image.convertToFormat(QImage::Format_ARGB32), path);
    }

    // The four pictures of one picture button; the mask only lends the button its size.
    void Button(const QString& name, QSize size, const DrawState& draw) {
        const struct {
            const char* suffix;
            State state;
        } states[] = {{"leave", State::Leave}, {"move", State::Move}, {"down", State::Down}};
        for (const auto& s : states) {
            Opaque(QStringLiteral("skin/%1_%2.png").arg(name, s.suffix), size,
                   [&](QPainter& p, const QSizeF& sz) { draw(p, sz, s.state); });
        }
        for (const int ratio : kRatios) {
            QImage mask(size * ratio, QImage::Format_RGB32);
            mask.fill(Qt::white);
            Save(mask, ScaledName(QStringLiteral("skin/%1_mask.png").arg(name), ratio));
        }
    }

    int written() const { return written_; }

  private:
    static constexpr int kRatios[] = {1, 2};

    // "skin/title.png" at ratio 2 is "skin/title@2x.png".
    static QString ScaledName(const QString& path, int ratio) {
        if (ratio == 1)
            return path;
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        return path.left(dot) + QStringLiteral("@%1x").arg(ratio) + path.mid(dot);
    }

    // The drawing code sees the logical size whatever the image's pixel count.
    static void Paint(QImage& image, const Draw& draw) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        draw(p, image.deviceIndependentSize());
    }

    void Save(const QImage& image, const QString& path) {
        const QString file = root_ + "/" + path;
        if (!image.save(file, "PNG"))
            Fail("cannot write " + file.toStdString());
        ++written_;
    }

    QString root_;
    int written_ = 0;
};

// --- shared motifs ---

// The woofer seen from the front: the brand mark of the icon, title, splash and logo.
void DrawWoofer(QPainter& p, QPointF c, qreal r, const QColor& ring, const QColor& cone,
                const QColor& cap) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(c, r, r);
    QRadialGradient g(c - QPointF(r * 0.25, r * 0.3), r * 0.9);
    g.setColorAt(0, cone.lighter(125));
    g.setColorAt(1, cone.darker(115));
    p.setBrush(g);
    p.drawEllipse(c, r * 0.74, r * 0.74);
    p.setBrush(cap);
    p.drawEllipse(c, r * 0.3, r * 0.3);
    p.restore();
}

// The application icon: a woofer on a rounded teal tile.
void DrawIcon(QPainter& p, const QSizeF& size) {
    const qreal n = size.width();
    const qreal inset = n <= 16 ? 0.5 : n * 0.055;
    const QRectF tile(inset, inset, n - 2 * inset, n - 2 * inset);
    QLinearGradient g(tile.topLeft(), tile.bottomRight());
    g.setColorAt(0, kAccentLight);
    g.setColorAt(1, kAccentDark);
    p.setPen(n <= 16 ? Qt::NoPen : QPen(kAccentDark.darker(120), n / 48.0));
    p.setBrush(g);
    p.drawRoundedRect(tile, n * 0.22, n * 0.22);
    const QPointF c = tile.center();
    const qreal r = tile.width() * (n <= 16 ? 0.4 : 0.36);
    DrawWoofer(p, c, r, QColor(250, 252, 252), kAccentDark, QColor(236, 244, 245));
    if (n > 16) {
        // Soft highlight on the cone, lost at the smallest size.
        p.setPen(QPen(QColor(255, 255, 255, 70), n / 40.0));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c.x() - r * 0.55, c.y() - r * 0.55, r * 1.1, r * 1.1), 100 * 16, 70 * 16);
    }
}

// The product name in two weights: the maker's name bold in the accent, the rest in ink.
qreal DrawName(QPainter& p, QPointF baseline, int pixelSize, const QColor& first,
               const QColor& rest) {
    const QFont bold = SkinFont(pixelSize, true);
    const QFont regular = SkinFont(pixelSize);
    p.setFont(bold);
    p.setPen(first);
    p.drawText(baseline, "Corvane");
    const qreal x = baseline.x() + Advance(bold, "Corvane ", p.device());
    p.setFont(regular);
    p.setPen(rest);
    p.drawText(QPointF(x, baseline.y()), "Speaker Tool");
    return x + Advance(regular, "Speaker Tool", p.device());
}

// --- window pictures ---

void DrawTitle(QPainter& p, const QSizeF& size) {
    const qreal h = size.height();
    p.save();
    p.translate(14, 10);
    DrawIcon(p, QSizeF(44, 44));
    p.restore();
    const qreal nameEnd = DrawName(p, QPointF(70, 33), 22, kAccent, kInk);
    RequireEndsBefore(nameEnd, 500, "title");
    p.setFont(SkinFont(11));
    p.setPen(kMuted);
    p.drawText(QPointF(71, 50), QString::fromUtf8("Test signals \u00b7 Speaker break-in"));

    // A faint sweep fading out before the title buttons, which own the strip from x = 520.
    QPainterPath sweep;
    const qreal x0 = nameEnd + 24, x1 = 505, mid = h / 2 + 4;
    for (qreal x = x0; x <= x1; x += 0.5) {
        const qreal t = (x - x0) / (x1 - x0);
        const qreal y =
            mid - 9 * (1 - t) * std::sin(2 * std::numbers::pi * (1.5 * t + 4.0 * t * t));
        if (x == x0) {
            sweep.moveTo(x, y);
        } else {
            sweep.lineTo(x, y);
        }
    }
    QLinearGradient fade(x0, 0, x1, 0);
    fade.setColorAt(0, QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 110));
    fade.setColorAt(1, QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 0));
    p.setPen(QPen(QBrush(fade), 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(sweep);
}

struct Tab {
    const char* label;
    int left;
    int right;
};
const Tab kTabs[] = {{"Break-in", 0, 102}, {"Generator", 102, 212}, {"About", 212, 322}};

void DrawTabs(QPainter& p, const QSizeF& size, int active) {
    const qreal base = size.height() - 0.5;
    p.setPen(QPen(kLine, 1));
    p.drawLine(QPointF(0, base), QPointF(size.width(), base));
    for (int i = 0; i < 3; ++i) {
        const Tab& tab = kTabs[i];
        const bool on = i == active;
        const qreal top = on ? 0.5 : 2.5;
        const QRectF r(tab.left + 1.5, top, tab.right - tab.left - 3, size.height() - top);
        QPainterPath shape;
        const qreal rad = 3;
        shape.moveTo(r.left(), r.bottom());
        shape.lineTo(r.left(), r.top() + rad);
        shape.quadTo(r.left(), r.top(), r.left() + rad, r.top());
        shape.lineTo(r.right() - rad, r.top());
        shape.quadTo(r.right(), r.top(), r.right(), r.top() + rad);
        shape.lineTo(r.right(), r.bottom());
        if (on) {
            p.setPen(QPen(kLine, 1));
            p.setBrush(kGround);
            p.drawPath(shape);
            // The open bottom joins the active tab to the page below it.
            p.setPen(QPen(kGround, 1));
            p.drawLine(QPointF(r.left() + 1, base), QPointF(r.right() - 1, base));
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawRoundedRect(QRectF(r.left() - 0.5, 0, r.width() + 1, 3), 1.5, 1.5);
        } else {
            QLinearGradient g(0, r.top(), 0, r.bottom());
            g.setColorAt(0, QColor(246, 248, 249));
            g.setColorAt(1, QColor(228, 233, 235));
            p.setPen(QPen(QColor(188, 196, 200), 1));
            p.setBrush(g);
            p.drawPath(shape);
        }
        const QFont font = SkinFont(11, on);
        RequireFits(p, font, tab.label, r.width() - 6, "tab");
        p.setFont(font);
        p.setPen(on ? kAccent : kMuted);
        p.drawText(QRectF(r.left(), on ? 2 : 3, r.width(), size.height() - 3), Qt::AlignCenter,
                   tab.label);
    }
}

void DrawSplash(QPainter& p, const QSizeF& size) {
    const QRectF all(0, 0, size.width(), size.height());
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, kAccentLight);
    g.setColorAt(1, kAccentDark);
    p.fillRect(all, g);
    p.setPen(QPen(kAccentDark.darker(130), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(all.adjusted(0.5, 0.5, -0.5, -0.5));
    DrawWoofer(p, QPointF(36, 34.5), 22, QColor(250, 252, 252), kAccentDark, QColor(236, 244, 245));
    const qreal end = DrawName(p, QPointF(72, 33), 20, Qt::white, QColor(222, 242, 243));
    RequireEndsBefore(end, size.width() - 8, "splash");
    p.setFont(SkinFont(11));
    p.setPen(QColor(200, 232, 234));
    p.drawText(QPointF(73, 52), QStringLiteral("Version %1  \u00b7  starting\u2026")
                                    .arg(QString::fromLatin1(CORVANE_VERSION)));
}

void DrawToolLogo(QPainter& p, const QSizeF& size) {
    p.save();
    p.translate(2, 2);
    DrawIcon(p, QSizeF(34, 34));
    p.restore();
    const qreal end = DrawName(p, QPointF(44, 20), 17, kAccent, kInk);
    RequireEndsBefore(end, size.width(), "toollogo");
    const QFont small = SkinFont(10);
    const QString line = QStringLiteral("Test signals and speaker break-in");
    RequireFits(p, small, line, size.width() - 45, "toollogo");
    p.setFont(small);
    p.setPen(kMuted);
    p.drawText(QPointF(45, 33), line);
}

// A powered two-way monitor in a three-quarter view: graphite cabinet, tweeter, woofer with
// the accent ring, bass port and power light.
void DrawProductPhoto(QPainter& p, const QSizeF& size) {
    const qreal w = size.width();
    QRadialGradient shadow(QPointF(w / 2 + 3, 92), 34);
    shadow.setColorAt(0, QColor(0, 0, 0, 60));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(QPointF(w / 2 + 3, 92), 36, 4);

    const QRectF front(11.5, 3.5, 54, 87);
    QPainterPath side;
    side.moveTo(front.right() - 3, front.top());
    side.lineTo(front.right() + 7, front.top() + 4);
    side.lineTo(front.right() + 7, front.bottom() - 2);
    side.lineTo(front.right() - 3, front.bottom());
    side.closeSubpath();
    QLinearGradient sideG(front.right(), 0, front.right() + 7, 0);
    sideG.setColorAt(0, QColor(40, 45, 49));
    sideG.setColorAt(1, QColor(24, 27, 30));
    p.setBrush(sideG);
    p.drawPath(side);

    QLinearGradient frontG(front.topLeft(), front.bottomRight());
    frontG.setColorAt(0, QColor(78, 86, 92));
    frontG.setColorAt(1, QColor(46, 52, 57));
    p.setPen(QPen(QColor(30, 34, 37), 1));
    p.setBrush(frontG);
    p.drawRoundedRect(front, 4, 4);

    const QPointF tweeter(front.center().x(), 20);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 31, 34));
    p.drawEllipse(tweeter, 9.5, 9.5);
    QRadialGradient dome(tweeter - QPointF(2, 2), 7);
    dome.setColorAt(0, QColor(236, 240, 242));
    dome.setColorAt(0.6, QColor(150, 158, 163));
    dome.setColorAt(1, QColor(70, 76, 80));
    p.setBrush(dome);
    p.drawEllipse(tweeter, 5.5, 5.5);

    const QPointF woofer(front.center().x(), 55);
    p.setBrush(QColor(24, 27, 30));
    p.drawEllipse(woofer, 22, 22);
    p.setBrush(kAccent);
    p.drawEllipse(woofer, 19.5, 19.5);
    p.setBrush(QColor(32, 36, 39));
    p.drawEllipse(woofer, 18, 18);
    QRadialGradient cone(woofer - QPointF(5, 6), 19);
    cone.setColorAt(0, QColor(96, 104, 110));
    cone.setColorAt(1, QColor(38, 42, 46));
    p.setBrush(cone);
    p.drawEllipse(woofer, 15.5, 15.5);
    QRadialGradient cap(woofer - QPointF(1.5, 2), 6);
    cap.setColorAt(0, QColor(120, 128, 134));
    cap.setColorAt(1, QColor(44, 49, 53));
    p.setBrush(cap);
    p.drawEllipse(woofer, 5.5, 5.5);

    p.setBrush(QColor(18, 20, 22));
    p.drawRoundedRect(QRectF(front.center().x() - 11, 81, 22, 4), 2, 2);
    p.setBrush(kAccentLight);
    p.drawEllipse(QPointF(front.left() + 6, front.bottom() - 5), 1.3, 1.3);
}

void DrawProductDoc(QPainter& p, const QSizeF& size) {
    const QRectF pill(0.5, 0.5, size.width() - 1, size.height() - 1);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(pill, 4.5, 4.5);
    const QFont font = SkinFont(8, true);
    RequireFits(p, font, "DOC", pill.width() - 4, "productdoc");
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(pill.adjusted(0, 0, 0, 0.5), Qt::AlignCenter, "DOC");
}

// --- buttons ---

// Glyph buttons of the title bar: ink on white, a tinted plate under the pointer, a solid
// accent plate when pressed.
void DrawGlyphPlate(QPainter& p, const QSizeF& size, State state) {
    if (state == State::Leave)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(state == State::Move ? kAccentTint : kAccent);
    p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), 4, 4);
}

QColor GlyphInk(State state) {
    switch (state) {
        case State::Leave:
            return kInk;
        case State::Move:
            return kAccent;
        case State::Down:
            return Qt::white;
    }
    return kInk;
}

void ShiftWhenDown(QPainter& p, State state) {
    if (state == State::Down)
        p.translate(1, 1);
}

void DrawClose(QPainter& p, const QSizeF& size, State state) {
    DrawGlyphPlate(p, size, state);
    ShiftWhenDown(p, state);
    p.setPen(QPen(GlyphInk(state), 1.7, Qt::SolidLine, Qt::RoundCap));
    const QPointF c(size.width() / 2, size.height() / 2);
    const qreal a = 4.5;
    p.drawLine(c + QPointF(-a, -a), c + QPointF(a, a));
    p.drawLine(c + QPointF(-a, a), c + QPointF(a, -a));
}

void DrawMin(QPainter& p, const QSizeF& size, State state) {
    DrawGlyphPlate(p, size, state);
    ShiftWhenDown(p, state);
    p.setPen(Qt::NoPen);
    p.setBrush(GlyphInk(state));
    p.drawRect(QRectF(4, 10, size.width() - 8, 2));
}

void DrawTop(QPainter& p, const QSizeF& size, State state) {
    DrawGlyphPlate(p, size, state);
    ShiftWhenDown(p, state);
    const QColor ink = GlyphInk(state);
    p.translate(size.width() / 2, size.height() / 2);
    p.rotate(35);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(-3, -6.5, 6, 2.2), 0.8, 0.8);
    p.drawRect(QRectF(-1.9, -4.5, 3.8, 4));
    p.drawRoundedRect(QRectF(-4, -0.8, 8, 2), 0.8, 0.8);
    p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 1.2), QPointF(0, 6.5));
}

// Text links: ink at rest, accent and underlined under the pointer, darker and shifted when
// pressed.
void DrawTextLink(QPainter& p, const QSizeF& size, State state, const QFont& font,
                  const QString& text, Qt::Alignment align, bool underline, const char* picture) {
    RequireFits(p, font, text, size.width() - 1, picture);
    ShiftWhenDown(p, state);
    QFont f = font;
    f.setUnderline(underline && state != State::Leave);
    p.setFont(f);
    p.setPen(state == State::Leave ? kMuted : state == State::Move ? kAccent : kAccentDark);
    p.drawText(QRectF(0, 0, size.width() - 1, size.height()), align | Qt::AlignVCenter, text);
}

void DrawUrl(QPainter& p, const QSizeF& size, State state) {
    const QString host = QUrl(QString::fromLatin1(CORVANE_SITE_URL)).host();
    // The address is long for its 88 pixels: slightly tightened 8-pixel text keeps it whole.
    // Full hinting would round the tightened advances unevenly.
    QFont font = SkinFont(8);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    DrawTextLink(p, size, state, font, host, Qt::AlignLeft, true, "url");
}

void DrawToolName(QPainter& p, const QSizeF& size, State state) {
    QFont font = SkinFont(10);
    font.setCapitalization(QFont::SmallCaps);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    DrawTextLink(p, size, state, font, "Corvane Speaker Tool", Qt::AlignRight, false, "toolname");
}

void DrawSpeakerGlyph(QPainter& p, const QSizeF&, State state) {
    ShiftWhenDown(p, state);
    const QColor ink = state == State::Leave  ? kMuted
                       : state == State::Move ? kAccent
                                              : kAccentDark;
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    QPainterPath body;
    body.addRect(QRectF(0.5, 4, 2.5, 4));
    body.moveTo(3, 4);
    body.lineTo(6.5, 1);
    body.lineTo(6.5, 11);
    body.lineTo(3, 8);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(QPen(ink, 1.1, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(4.5, 3.5, 5, 5), -50 * 16, 100 * 16);
    p.drawArc(QRectF(3.5, 1.5, 8, 9), -55 * 16, 110 * 16);
}

void DrawHeadphoneGlyph(QPainter& p, const QSizeF& size, State state) {
    ShiftWhenDown(p, state);
    const QColor ink = state == State::Leave  ? kMuted
                       : state == State::Move ? kAccent
                                              : kAccentDark;
    p.setPen(QPen(ink, 1.3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(1.5, 1, size.width() - 3, 11), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(0.5, 6, 3, 5.5), 1, 1);
    p.drawRoundedRect(QRectF(size.width() - 3.5, 6, 3, 5.5), 1, 1);
}

// A response curve with its peak: the measurement window.
void DrawMeasureGlyph(QPainter& p, const QSizeF& size, State state) {
    ShiftWhenDown(p, state);
    const QColor ink = state == State::Leave  ? kMuted
                       : state == State::Move ? kAccent
                                              : kAccentDark;
    p.setPen(QPen(ink, 1.0, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPointF(0.5, 0.5), QPointF(0.5, size.height() - 0.5));
    p.drawLine(QPointF(0.5, size.height() - 0.5), QPointF(size.width(), size.height() - 0.5));
    QPainterPath curve;
    curve.moveTo(2, 8);
    curve.cubicTo(4, 8, 5, 2.5, 6.5, 2.5);
    curve.cubicTo(8, 2.5, 8.5, 6.5, 11.5, 6);
    p.setPen(QPen(ink, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
}

enum class Emphasis { Primary, Secondary };

// Push buttons: a rounded plate that sits one pixel above its shadow and drops onto it when
// pressed. Primary buttons are filled with the accent, secondary ones are outlined.
void DrawPushButton(QPainter& p, const QSizeF& size, State state, const QString& label,
                    Emphasis emphasis, const char* picture) {
    const qreal w = size.width(), h = size.height();
    const bool down = state == State::Down;
    const QRectF plate(0.5, down ? 1.5 : 0.5, w - 1, h - 2);
    const qreal rad = 4;
    if (!down) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 38));
        p.drawRoundedRect(plate.translated(0, 1), rad, rad);
    }
    QColor top, bottom, border, ink;
    if (emphasis == Emphasis::Primary) {
        switch (state) {
            case State::Leave:
                top = QColor(26, 148, 158), bottom = kAccent, border = kAccentDark;
                break;
            case State::Move:
                top = QColor(52, 176, 186), bottom = QColor(28, 148, 158);
                border = kAccent;
                break;
            case State::Down:
                top = kAccentDark, bottom = QColor(12, 100, 109), border = QColor(6, 70, 76);
                break;
        }
        ink = Qt::white;
    } else {
        switch (state) {
            case State::Leave:
                top = Qt::white, bottom = QColor(238, 243, 244), border = kAccent;
                break;
            case State::Move:
                top = QColor(232, 246, 247), bottom = QColor(212, 236, 238), border = kAccentLight;
                break;
            case State::Down:
                top = QColor(200, 229, 231), bottom = QColor(214, 236, 238);
                border = kAccentDark;
                break;
        }
        ink = state == State::Down ? kAccentDark : kAccent;
    }
    QLinearGradient g(0, plate.top(), 0, plate.bottom());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(border, 1));
    p.setBrush(g);
    p.drawRoundedRect(plate, rad, rad);

    const QFont font = SkinFont(h < 25 ? 10 : 11, true);
    RequireFits(p, font, label, plate.width() - 8, picture);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(plate.translated(down ? 1 : 0, 0), Qt::AlignCenter, label);
}

DrawState Push(const char* label, Emphasis emphasis, const char* picture) {
    return [=](QPainter& p, const QSizeF& size, State state) {
        DrawPushButton(p, size, state, QString::fromUtf8(label), emphasis, picture);
    };
}

void Generate(const QString& root) {
    Writer out(root);
    out.Opaque("skin/title.png", QSize(590, 64), DrawTitle);
    for (int i = 0; i < 3; ++i) {
        out.Opaque(QStringLiteral("skin/tab%1.png").arg(i + 1, 2, 10, QLatin1Char('0')),
                   QSize(330, 18), [i](QPainter& p, const QSizeF& s) { DrawTabs(p, s, i); });
    }
    out.Opaque("skin/splash.png", QSize(352, 69), DrawSplash);
    out.Opaque("skin/toollogo.png", QSize(254, 38), DrawToolLogo);
    out.Opaque("skin/productphoto.png", QSize(84, 97), DrawProductPhoto);
    out.Opaque("skin/productdoc.png", QSize(38, 10), DrawProductDoc);

    out.Button("close", QSize(22, 22), DrawClose);
    out.Button("min", QSize(17, 17), DrawMin);
    out.Button("top", QSize(17, 17), DrawTop);
    out.Button("url", QSize(88, 10), DrawUrl);
    out.Button("speaker", QSize(12, 12), DrawSpeakerGlyph);
    out.Button("headphone", QSize(12, 12), DrawHeadphoneGlyph);
    out.Button("measure", QSize(12, 12), DrawMeasureGlyph);
    out.Button("toolname", QSize(143, 12), DrawToolName);
    const QSize wide(82, 25);
    out.Button("bralo", wide, Push("Break-in", Emphasis::Primary, "bralo"));
    out.Button("generator", wide, Push("Generator", Emphasis::Primary, "generator"));
    out.Button("freq", wide, Push("Start", Emphasis::Primary, "freq"));
    out.Button("over", wide, Push("Stop", Emphasis::Secondary, "over"));
    out.Button("test", wide, Push("Test", Emphasis::Primary, "test"));
    out.Button("bralostop", wide, Push("Stop", Emphasis::Secondary, "bralostop"));
    out.Button("bralokeep", wide, Push("Keep", Emphasis::Primary, "bralokeep"));
    const QSize step(73, 22);
    out.Button("bralonext", step, Push("Next >", Emphasis::Primary, "bralonext"));
    out.Button("braloprev", step, Push("< Previous", Emphasis::Secondary, "braloprev"));

    for (int n : {256, 128, 72, 64, 48, 32, 16}) {
        out.Translucent(QStringLiteral("icons/corvane-speaker-tool-%1.png").arg(n), QSize(n, n),
                        DrawIcon);
    }
    std::printf("wrote %d pictures under %s\n", out.written(), qPrintable(root));
}

}  // namespace

int main(int argc, char** argv) {
    // Drawing needs fonts but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const QFontInfo used(SkinFont(12));
    if (used.family() != QLatin1String(kFamily)) {
        std::fprintf(stderr, "%s is not installed (got %s); install fonts-dejavu-core\n", kFamily,
                     qPrintable(used.family()));
        return 1;
    }
    try {
        Generate(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane_skin_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
