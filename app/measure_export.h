// What the measurement window's exports are called and say, as plain functions: the
// default names the file dialogs offer (never a name taken already, so a second export
// never fails for its name alone) and the title an exported picture carries.
#pragma once

#include <QString>

#include <functional>

namespace measure_export {

// `path` if nothing is there, else the first of "name (2).ext", "name (3).ext", ... that
// `exists` says is free. A folder's path has no extension.
QString FreeName(const QString& path, const std::function<bool(const QString&)>& exists,
                 bool folder = false);

// The path the dialog offers: inside `folder` (the user's pictures or documents folder),
// named after the measurement's folder `measurement` and `what`: "2025-03-14_09-26-53
// response.png", "2025-03-14_09-26-53 text", free of what is there.
QString DefaultPath(const QString& folder, const QString& measurement, const QString& what,
                    const QString& extension, const std::function<bool(const QString&)>& exists);

// The exported picture's title: the view, the output, the measurement's date, the sweep
// and the smoothing: "Response · Room speakers · 14/03/2025 09:26 · 6 s sweep at
// −18 dBFS · 1/6 octave smoothing".
QString PictureTitle(const QString& view, const QString& output, const QString& date,
                     double sweepSeconds, double levelDb, int smoothing);

}  // namespace measure_export
