#include "ui/plot_style.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <qcustomplot.h>

namespace rdc {

QColor ramp_colour(double t) {
    struct Stop {
        double at;
        int r, g, b;
    };
    // viridis (matplotlib's), sampled at nine points.
    static constexpr Stop kStops[] = {
        {0.000, 0x44, 0x01, 0x54},
        {0.125, 0x47, 0x2c, 0x7a},
        {0.250, 0x3b, 0x51, 0x8b},
        {0.375, 0x2c, 0x71, 0x8e},
        {0.500, 0x21, 0x90, 0x8d},
        {0.625, 0x27, 0xad, 0x81},
        {0.750, 0x5c, 0xc8, 0x63},
        {0.875, 0xaa, 0xdc, 0x32},
        {1.000, 0xfd, 0xe7, 0x25},
    };
    if (!(t >= 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    size_t i = 1;
    while (i + 1 < std::size(kStops) && t > kStops[i].at) ++i;
    const Stop& a = kStops[i - 1];
    const Stop& b = kStops[i];
    const double u = (t - a.at) / (b.at - a.at);
    auto mix = [u](int x, int y) { return int(std::lround(x + (y - x) * u)); };
    return QColor(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

QString display_unit(const char* unit) {
    if (!unit || !*unit) return QString();
    if (std::strcmp(unit, "degC") == 0) return QStringLiteral("°C");
    if (std::strcmp(unit, "degree") == 0) return QStringLiteral("°");
    if (std::strcmp(unit, "degree_east") == 0) return QStringLiteral("°E");
    if (std::strcmp(unit, "degree_north") == 0) return QStringLiteral("°N");
    // "m-2" as "m⁻²": a minus before a digit is an exponent.
    static const QChar kSuperscript[10] = {QChar(0x2070),
                                           QChar(0x00B9),
                                           QChar(0x00B2),
                                           QChar(0x00B3),
                                           QChar(0x2074),
                                           QChar(0x2075),
                                           QChar(0x2076),
                                           QChar(0x2077),
                                           QChar(0x2078),
                                           QChar(0x2079)};
    const QString in = QString::fromUtf8(unit);
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in[i];
        if (c == '-' && i + 1 < in.size() && in[i + 1].isDigit() && i > 0 && in[i - 1].isLetter()) {
            out += QChar(0x207B);
            while (i + 1 < in.size() && in[i + 1].isDigit()) out += kSuperscript[in[++i].digitValue()];
        } else {
            out += c;
        }
    }
    return out;
}

QString axis_title(const Quantity& q) {
    const QString unit = display_unit(q.unit);
    const QString label = QString::fromUtf8(q.label);
    return unit.isEmpty() ? label : label + QStringLiteral(" (") + unit + QLatin1Char(')');
}

QColor plain_colour(size_t i) {
    static const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4),
                                      QColor(0xd6, 0x27, 0x28),
                                      QColor(0x2c, 0xa0, 0x2c),
                                      QColor(0xff, 0x7f, 0x0e),
                                      QColor(0x94, 0x67, 0xbd),
                                      QColor(0x8c, 0x56, 0x4b),
                                      QColor(0xe3, 0x77, 0xc2),
                                      QColor(0x7f, 0x7f, 0x7f),
                                      QColor(0xbc, 0xbd, 0x22),
                                      QColor(0x17, 0xbe, 0xcf)};
    return kColours[i % std::size(kColours)];
}

QString value_text(double v, const QString& unit) {
    QString t = QString::number(v, 'g', 6);
    if (unit.isEmpty()) return t;
    // Degrees stick to their number; other units stand apart.
    return unit.startsWith(QChar(0x00B0)) ? t + unit : t + QLatin1Char(' ') + unit;
}

QFont plot_font(int pixelSize, bool bold) {
    QFont f;
    f.setFamilies({QStringLiteral("Segoe UI"),
                   QStringLiteral("Tahoma"),
                   QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Liberation Sans"),
                   QStringLiteral("Arial")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QCPColorGradient ramp_gradient() {
    QCPColorGradient g;
    g.clearColorStops();
    for (int i = 0; i <= 8; ++i) g.setColorStopAt(i / 8.0, ramp_colour(i / 8.0));
    g.setNanHandling(QCPColorGradient::nhTransparent);
    return g;
}

QCPColorGradient diverging_gradient() {
    // ColorBrewer's RdBu, reversed so that cold is blue.
    static const QColor kStops[] = {QColor(0x05, 0x30, 0x61),
                                    QColor(0x21, 0x66, 0xac),
                                    QColor(0x43, 0x93, 0xc3),
                                    QColor(0x92, 0xc5, 0xde),
                                    QColor(0xf7, 0xf7, 0xf7),
                                    QColor(0xf4, 0xa5, 0x82),
                                    QColor(0xd6, 0x60, 0x4d),
                                    QColor(0xb2, 0x18, 0x2b),
                                    QColor(0x67, 0x00, 0x1f)};
    QCPColorGradient g;
    g.clearColorStops();
    const size_t n = std::size(kStops);
    for (size_t i = 0; i < n; ++i) g.setColorStopAt(double(i) / double(n - 1), kStops[i]);
    g.setNanHandling(QCPColorGradient::nhTransparent);
    return g;
}

}  // namespace rdc
