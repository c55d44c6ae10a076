/*
 * Breaks text into lines by pixel width and paints them one below the other. Measuring and drawing
 * share WrapTextLines, so a block can be sized first and painted later.
 */
#include "SkinText.h"

#include <QRect>

// "&&" gives "&", since the character after an ampersand is copied unexamined; a lone one at the
// end is dropped.
QString StripMnemonics(const QString& line) {
    QString out;
    out.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'&') {
            ++i;
            if (i >= line.size()) {
                break;
            }
        }
        out += line[i];
    }
    return out;
}

QStringList WrapTextLines(const QFontMetrics& metrics, const QString& text, int maxWidth,
                          bool mnemonics) {
    QStringList lines;
    if (text.isEmpty()) {
        return lines;
    }
    const auto width = [&](const QString& s) {
        return metrics.horizontalAdvance(mnemonics ? StripMnemonics(s) : s);
    };
    QString normalized = text;
    // Pairs go first, or "\r\n" would become two line breaks.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    for (const QString& paragraph : normalized.split(u'\n')) {
        const QStringList words = paragraph.split(u' ');
        QString line = words.front();
        for (qsizetype i = 1; i < words.size(); ++i) {
            QString candidate = line + u' ' + words[i];
            if (width(candidate) <= maxWidth) {
                line = std::move(candidate);
            } else {
                lines << line;
                // A word is not split: one wider than maxWidth gets a line to itself.
                line = words[i];
            }
        }
        // An empty paragraph adds an empty line, which keeps its height when drawn.
        lines << line;
    }
    return lines;
}

void DrawWrappedText(QPainter& painter, QPoint topLeft, int maxWidth, const QString& text) {
    const QFontMetrics metrics = painter.fontMetrics();
    const int lineHeight = metrics.height();
    int y = topLeft.y();
    for (const QString& line : WrapTextLines(metrics, text, maxWidth, true)) {
        // A single line per call: the lines are already broken, so Qt must not break
        // them again; the wide rectangle only anchors the line's top-left.
        painter.drawText(QRect(topLeft.x(), y, 1 << 20, lineHeight),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, line);
        y += lineHeight;
    }
}
