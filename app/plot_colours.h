// The colours and dashes of the plots. Overlaid measurements take colours from the
// Okabe–Ito set, chosen to stay apart for the common colour-vision deficiencies
// (protanopia, deuteranopia, tritanopia); its yellow is left out, too pale on white. The
// speakers differ by dash as well as by name, so that two curves never differ by colour
// alone. The colour map runs from dark blue through green to yellow (as viridis does):
// its lightness rises steadily, so it reads in grey and to every colour vision.
#pragma once

#include <QColor>

#include "stimulus.h"

namespace plot {

// The colour of the `index`-th measurement drawn (0: the one shown, then each overlay);
// after the palette's six colours they come round again.
QColor MeasurementColour(int index);
inline constexpr int kPaletteSize = 6;

// Left solid, right dashed.
Qt::PenStyle SpeakerDash(measure::Channel channel);

// The colour map's colour for `t` from 0 (lowest) to 1 (highest), clamped.
QColor MapColour(double t);

}  // namespace plot
