/*
 * Composes the names offered for exports and the title of an exported picture. DefaultPath builds
 * a name and passes it to FreeName, which puts candidates to the caller's test. Nothing is created
 * or reserved here, so a name is free only as of that test.
 */
#include "measure_export.h"

#include <QDir>
#include <QFileInfo>

#include "plot_axis.h"

namespace measure_export {

QString FreeName(const QString& path, const std::function<bool(const QString&)>& exists,
                 bool folder) {
    if (!exists(path))
        return path;
    const QFileInfo info(path);
    const QString suffix = folder ? QString() : info.completeSuffix();
    // A folder, or a name without a suffix, takes the number at the very end.
    const QString base =
        folder || suffix.isEmpty() ? path : info.dir().filePath(info.completeBaseName());
    // Counts from 2, as the plain name stands for the first. There is no upper limit: the loop
    // ends only when `exists` returns false.
    for (int n = 2;; ++n) {
        const QString candidate = base + QStringLiteral(" (%1)").arg(n) +
                                  (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        if (!exists(candidate))
            return candidate;
    }
}

QString DefaultPath(const QString& folder, const QString& measurement, const QString& what,
                    const QString& extension, const std::function<bool(const QString&)>& exists) {
    QString name = QFileInfo(measurement).fileName();
    // A path that ends in a slash has an empty file name.
    if (name.isEmpty())
        name = QStringLiteral("measurement");
    name += QLatin1Char(' ') + what;
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    // No extension means a folder, so a dot in its name does not start a suffix.
    return FreeName(QDir(folder).filePath(name), exists, extension.isEmpty());
}

QString PictureTitle(const QString& view, const QString& output, const QString& date,
                     double sweepSeconds, double levelDb, int smoothing) {
    QStringList parts{view};
    // An empty part is left out together with its separator.
    if (!output.isEmpty())
        parts << output;
    if (!date.isEmpty())
        parts << date;
    // Four significant digits without trailing zeros: 6.0 gives "6", 2.7306 gives "2.731".
    parts << QStringLiteral("%1 s sweep at %2 dBFS")
                 .arg(QString::number(sweepSeconds, 'g', 4), plot::TickLabel(levelDb, 1.0));
    parts << QStringLiteral("1/%1 octave smoothing").arg(smoothing);
    return parts.join(QStringLiteral(" · "));
}

}  // namespace measure_export
