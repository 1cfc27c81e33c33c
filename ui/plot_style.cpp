#include "ui/plot_style.h"

#include <iterator>
#include <qcustomplot.h>

#include "ui/plots.h"

namespace rdc {

QColor plain_colour(size_t i) {
    static const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                                      QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                      QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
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
    f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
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
    static const QColor kStops[] = {QColor(0x05, 0x30, 0x61), QColor(0x21, 0x66, 0xac), QColor(0x43, 0x93, 0xc3),
                                    QColor(0x92, 0xc5, 0xde), QColor(0xf7, 0xf7, 0xf7), QColor(0xf4, 0xa5, 0x82),
                                    QColor(0xd6, 0x60, 0x4d), QColor(0xb2, 0x18, 0x2b), QColor(0x67, 0x00, 0x1f)};
    QCPColorGradient g;
    g.clearColorStops();
    const size_t n = std::size(kStops);
    for (size_t i = 0; i < n; ++i) g.setColorStopAt(double(i) / double(n - 1), kStops[i]);
    g.setNanHandling(QCPColorGradient::nhTransparent);
    return g;
}

} // namespace rdc
