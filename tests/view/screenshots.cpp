// view_screenshots DIR: the received-data window's Plot tab for three
// replies (a spectrum, a 200-frequency boundary layer scan, a temperature
// profile), each saved as a PNG into DIR. Run it on a real display (Xvfb)
// for pictures as a user sees them; not a test.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QThread>
#include <cmath>
#include <cstdio>

#include "decode/model.h"
#include "support/level_fixtures.h"
#include "view/matrixload.h"

namespace {

using namespace rdc;
using namespace rdc::test;

// Clear-sky brightness temperatures of a humidity and temperature profiler:
// the water vapour line at 22 GHz, the oxygen band rising above 51 GHz.
std::vector<uint8_t> spectrum_reply() {
    SpectrumBlock b;
    b.frequencies = {22.24f, 23.04f, 23.84f, 25.44f, 26.24f, 27.84f, 31.40f,
                     51.26f, 52.28f, 53.86f, 54.94f, 56.66f, 57.30f, 58.00f};
    b.tbs = {28.41f, 29.87f, 27.12f, 21.36f, 19.05f, 16.22f, 14.93f,
             118.64f, 147.21f, 232.58f, 268.03f, 281.77f, 282.45f, 282.90f};
    Lev1Reply r;
    r.brt = b;
    return lev1_reply(r);
}

// 200 channels across the oxygen band, 123 elevation angles from the zenith
// down to 5 degrees: an opaque channel sees the air's temperature at every
// angle, a transparent one the cold sky overhead and warmer air nearer the
// horizon.
std::vector<uint8_t> blb_reply() {
    BlbBlock b;
    b.frequencies.clear();
    b.angles.clear();
    b.tbs.clear();
    for (int i = 0; i < 200; ++i) b.frequencies.push_back(51.0f + 0.04f * float(i));
    for (int j = 0; j < 123; ++j) b.angles.push_back(90.0f - 85.0f * float(j) / 122.0f);
    for (int i = 0; i < 200; ++i) {
        const double f = b.frequencies[size_t(i)];
        const double tau = 0.25 * std::exp((f - 51.0) * 0.55);  // zenith opacity
        for (int j = 0; j < 123; ++j) {
            const double el = b.angles[size_t(j)] * M_PI / 180.0;
            const double airmass = 1.0 / std::sin(el);
            const double t = 284.0 - 6.0 / (1.0 + tau);  // mean emitting temperature
            b.tbs.push_back(float(2.7 + (t - 2.7) * (1.0 - std::exp(-tau * airmass))));
        }
    }
    Lev1Reply r;
    r.blb = b;
    return lev1_reply(r);
}

// 93 layers up to 10 km: a ground inversion, then the lapse rate.
std::vector<uint8_t> profile_reply() {
    ProfileBlock p;
    p.altitudes.clear();
    p.values.clear();
    for (int i = 0; i < 93; ++i) {
        const float z = i < 40 ? 25.0f * float(i) : 1000.0f + 170.0f * float(i - 40);
        const double inversion = z < 300 ? 2.5 * z / 300.0 : 2.5 * std::exp(-(z - 300.0) / 150.0);
        p.altitudes.push_back(z);
        p.values.push_back(float(276.4 - 0.0064 * z + inversion));
    }
    Lev2Reply r;
    r.tpc = p;
    r.hpc = ProfileBlock{};
    return lev2_reply(r);
}

void settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(30);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setOrganizationName("rdc-screenshots");  // not the program's own settings
    if (argc != 2) {
        std::fprintf(stderr, "usage: view_screenshots DIR\n");
        return 1;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    TMatrixFile w;
    w.resize(900, 640);
    w.Tabs->setCurrentIndex(1);
    const struct {
        std::vector<uint8_t> reply;
        const char* file;
    } shots[] = {
        {spectrum_reply(), "plot-brightness-temperatures-brt.png"},
        {blb_reply(), "plot-blb-200-frequencies.png"},
        {profile_reply(), "plot-temperature-profile-tpc.png"},
    };
    int failed = 0;
    for (const auto& s : shots) {
        w.show_decoded(decode_model(s.reply[0], s.reply.data(), int32_t(s.reply.size()), {}, &w.sink()), s.reply);
        settle();
        const QString path = dir.filePath(s.file);
        if (!w.grab().save(path)) {
            std::fprintf(stderr, "view_screenshots: cannot write %s\n", qPrintable(path));
            ++failed;
        }
    }
    w.Tabs->setCurrentIndex(0);
    return failed ? 1 : 0;
}
