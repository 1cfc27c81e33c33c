#pragma once
// The look every plot shares, the reply's and the day's: line colours, the
// face, the colour ramps, and how a value is read out.
#include <QColor>
#include <QFont>
#include <QString>
#include <cstddef>

#include "core/decode/fields.h"

class QCPColorGradient;

namespace rdc {

// The colour at t in [0, 1] of the ramp, viridis: perceptually uniform, from
// dark violet through teal and green to yellow, readable in grey too.
QColor ramp_colour(double t);

// A unit as shown on an axis: "degC" as "°C", "g m-2" as "g m⁻²".
QString display_unit(const char* unit);
// "Brightness temperature (K)"; the label alone for unitless quantities.
QString axis_title(const Quantity& q);

// Line colours of plots that are not coloured along a ramp.
QColor plain_colour(size_t i);

// "280.5 K", "12°"; the number alone for unitless values.
QString value_text(double v, const QString& unit);

// The plot's own face, named: left to the platform, Wine picks a serif one.
QFont plot_font(int pixelSize, bool bold = false);

// viridis (see ramp_colour), NaN transparent: for values with no middle.
QCPColorGradient ramp_gradient();
// Blue through white to red, NaN transparent: for values about a middle,
// as temperatures about their usual range.
QCPColorGradient diverging_gradient();

}  // namespace rdc
