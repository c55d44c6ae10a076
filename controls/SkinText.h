// Word-wrapped text as the skin controls draw it: lines break only at spaces and at
// line breaks, a word wider than the width stays whole and overflows, and every line
// starts at the box's left edge.
#pragma once

#include <QFontMetrics>
#include <QPainter>
#include <QPoint>
#include <QString>
#include <QStringList>

// The displayed form of a line in which '&' marks the next character ("&&" is one
// ampersand).
QString StripMnemonics(const QString& line);

// Splits `text` into lines no wider than maxWidth (save single overlong words). With
// `mnemonics` the width is that of the displayed form, otherwise '&' is measured as
// an ordinary character. An empty text has no lines.
QStringList WrapTextLines(const QFontMetrics& metrics, const QString& text, int maxWidth,
                          bool mnemonics);

// Draws `text` wrapped at maxWidth with the painter's font and pen, the first line's
// top at topLeft, one line every metrics.height() pixels; '&' underlines the next
// character.
void DrawWrappedText(QPainter& painter, QPoint topLeft, int maxWidth, const QString& text);
