// The Plot tab: which values each kind of block draws, the session's time
// series, the choices kept from reply to reply, the colour bar, the hover
// read-out and the zoom.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QValueAxis>
#include <cstdlib>
#include <ctime>
#include <string>

#include "decode/model.h"
#include "support/level_fixtures.h"
#include "support/record_fixtures.h"
#include "view/matrixload.h"
#include "view/reply_chart.h"
#include "view_settings.h"

namespace rdc::test {
namespace {

using Lines = std::vector<QList<QPointF>>;

DecodedReply model_of(const std::vector<uint8_t>& reply) {
    return decode_model(reply[0], reply.data(), int32_t(reply.size()), {});
}

// What the chart shows, line by line.
Lines drawn(const ReplyChart& c) {
    Lines out;
    for (QAbstractSeries* s : c.chart()->series())
        if (s->isVisible()) out.push_back(static_cast<QLineSeries*>(s)->points());
    return out;
}

QList<QAbstractSeries*> shown_series(const ReplyChart& c) {
    QList<QAbstractSeries*> out;
    for (QAbstractSeries* s : c.chart()->series())
        if (s->isVisible()) out.append(s);
    return out;
}

QList<QPointF> points(std::initializer_list<std::pair<float, float>> xy) {
    QList<QPointF> out;
    for (const auto& [x, y] : xy) out.append(QPointF(double(x), double(y)));
    return out;
}

// Where a time axis puts the fixtures' sample time, 29.02.2004 12:34:56
// UTC: the axis draws local time, so the instant that reads so locally.
double on_time_axis(int hour, int minute, int second, int day = 29) {
    return double(QDateTime(QDate(2004, 2, day), QTime(hour, minute, second), Qt::LocalTime).toMSecsSinceEpoch());
}

void choose(ReplyChart& c, const char* kind, const char* quantity = nullptr) {
    const int i = c.blockBox()->findText(kind);
    ASSERT_GE(i, 0) << kind;
    c.blockBox()->setCurrentIndex(i);
    if (quantity) {
        const int q = c.quantityBox()->findData(QString(quantity));
        ASSERT_GE(q, 0) << quantity;
        c.quantityBox()->setCurrentIndex(q);
    }
}

// The x axis shown; the one not in use stays on the chart, hidden.
QAbstractAxis* x_axis(const ReplyChart& c) {
    QAbstractAxis* shown = nullptr;
    for (QAbstractAxis* a : c.chart()->axes(Qt::Horizontal)) {
        if (!a->isVisible()) continue;
        EXPECT_EQ(shown, nullptr) << "two x axes shown";
        shown = a;
    }
    return shown;
}

QString x_title(const ReplyChart& c) { return x_axis(c)->titleText(); }
QString y_title(const ReplyChart& c) { return c.chart()->axes(Qt::Vertical).value(0)->titleText(); }

struct ChartCase {
    const char* name;
    std::vector<uint8_t> reply;
    const char* kind;
    const char* quantity;  // nullptr: the default one
    Lines lines;
    const char* xTitle;  // start of the title
    const char* yTitle;
};

std::vector<ChartCase> chart_cases() {
    const Lev1Reply l1 = Lev1Reply::full();
    const Lev2Reply l2 = Lev2Reply::full();
    const auto lev1 = lev1_reply(l1);
    const auto lev2 = lev2_reply(l2);
    const double t = on_time_axis(12, 34, 56);
    auto timed = [t](float v) { return QList<QPointF>{QPointF(t, double(v))}; };
    return {
        {"brt", lev1, "BRT", nullptr, {points({{22.24f, 120.5f}, {23.04f, 130.25f}})}, "Frequency (GHz)",
         "Brightness temperature (K)"},
        {"spc", lev1, "SPC", nullptr, {points({{22.24f, 118.0f}, {23.04f, 127.75f}})}, "Frequency (GHz)",
         "Brightness temperature (K)"},
        // One line per frequency, against the angles.
        {"blb",
         lev1,
         "BLB",
         nullptr,
         {points({{90.0f, 110.5f}, {30.0f, 150.25f}, {19.2f, 190.0f}}),
          points({{90.0f, 140.75f}, {30.0f, 190.5f}, {19.2f, 230.0f}})},
         "Elevation angle",
         "Brightness temperature (K)"},
        {"irt", lev1, "IRT", nullptr, {points({{1, -25.5f}, {2, -31.25f}})}, "Channel",
         "Infrared brightness temperature (°C)"},
        // Profiles: the quantity across, the altitude upward.
        {"tpb", lev2, "TPB", nullptr, {points({{283.15f, 0}, {282.9f, 50}, {282.5f, 100}})}, "Temperature (K)",
         "Altitude (m)"},
        {"tpc", lev2, "TPC", nullptr, {points({{283.15f, 0}, {282.9f, 50}, {282.5f, 100}})}, "Temperature (K)",
         "Altitude (m)"},
        {"hpc", lev2, "HPC", nullptr, {points({{7.5f, 0}, {7.25f, 50}, {7.0f, 100}})}, "Absolute humidity (g m⁻³)",
         "Altitude (m)"},
        {"rhp", lev2, "RHP", nullptr, {points({{97.5f, 0}, {45.67f, 50}, {60.0f, 100}})}, "Relative humidity (%)",
         "Altitude (m)"},
        {"lpr", lev2, "LPR", nullptr, {points({{0.0456f, 0}, {0.1f, 50}, {0.0f, 100}})},
         "Liquid water content (g m⁻³)", "Altitude (m)"},
        {"atn", lev2, "ATN", nullptr, {points({{22.24f, 1.2345f}, {31.4f, 0.5f}})}, "Frequency (GHz)",
         "Attenuation (dB)"},
        {"ats", lev2, "ATS", nullptr, {points({{22.24f, 1.2345f}, {31.4f, 0.5f}})}, "Frequency (GHz)",
         "Attenuation (dB)"},
        // Azimuth from the start by the increment: 0, 90, 180.
        {"hov iwv", lev2, "HOV", "iwv", {points({{0, 15.0f}, {90, 15.5f}, {180, 16.25f}})}, "Azimuth (°)",
         "Integrated water vapour (kg m⁻²)"},
        {"hov lwp", lev2, "HOV", "lwp", {points({{0, 0.0f}, {90, 12.5f}, {180, 100.125f}})}, "Azimuth (°)",
         "Liquid water path (g m⁻²)"},
        {"m2d irt", lev2, "M2D", "infrared_temperature", {points({{0, -20.5f}, {1, -19.0f}, {2, -18.75f}})},
         "Sample index (El 10° to 90° by 40°, Az 0° to 180° by 90°)", "Infrared brightness temperature (°C)"},
        // Single values: over the session, at their sample time.
        {"lwp", lev2, "LWP", nullptr, {timed(123.4f)}, "Sample time (UTC)", "Liquid water path (g m⁻²)"},
        {"iwv", lev2, "IWV", nullptr, {timed(15.0f)}, "Sample time (UTC)", "Integrated water vapour (kg m⁻²)"},
        {"cbh", lev2, "CBH", nullptr, {timed(1234.6f)}, "Sample time (UTC)", "Cloud base height (m)"},
        {"blh", lev2, "BLH", nullptr, {timed(-350.0f)}, "Sample time (UTC)", "Boundary layer height (m)"},
        {"trk", lev2, "TRK", nullptr, {timed(150.3f)}, "Sample time (UTC)", "Wet delay (mm)"},
        {"hkd default", hkd_reply(HkdRecord{}), "HKD", nullptr, {timed(290.5f)}, "Sample time (UTC)",
         "Ambient 1 temperature (K)"},
        {"hkd stability", hkd_reply(HkdRecord{}), "HKD", "receiver_2_stability", {timed(0.034f)},
         "Sample time (UTC)", "Receiver 2 stability (K)"},
        {"met default", met_reply(MetRecord{}), "MET", nullptr, {timed(288.15f)}, "Sample time (UTC)",
         "Air temperature (K)"},
        {"met rain rate", met_reply(MetRecord{}), "MET", "rain_rate", {timed(1.5f)}, "Sample time (UTC)",
         "Rain rate (mm h⁻¹)"},
    };
}

TEST(PlotTab, SeriesHoldTheValuesOfTheBlock) {
    SettingsInTempDir settings;
    for (const ChartCase& c : chart_cases()) {
        SCOPED_TRACE(c.name);
        ReplyChart chart;
        chart.show_reply(model_of(c.reply));
        choose(chart, c.kind, c.quantity);
        ASSERT_TRUE(chart.has_plot());
        EXPECT_EQ(chart.current_kind(), c.kind);
        EXPECT_EQ(drawn(chart), c.lines);
        EXPECT_TRUE(x_title(chart).startsWith(QString::fromUtf8(c.xTitle))) << x_title(chart).toStdString();
        EXPECT_EQ(y_title(chart), QString::fromUtf8(c.yTitle));
        EXPECT_TRUE(chart.chart()->title().startsWith(c.kind));
        EXPECT_TRUE(chart.chart()->title().contains("2004-02-29T12:34:56Z"));
        EXPECT_FALSE(chart.chart()->title().contains("incomplete"));
        const bool time = QString::fromUtf8(c.xTitle).startsWith("Sample time");
        EXPECT_EQ(qobject_cast<QDateTimeAxis*>(x_axis(chart)) != nullptr, time);
        for (QAbstractSeries* s : shown_series(chart)) EXPECT_TRUE(s->attachedAxes().contains(x_axis(chart)));
        if (auto* axis = qobject_cast<QDateTimeAxis*>(x_axis(chart))) {
            // A lone sample in a span of minutes around it, not of months.
            const qint64 t = qint64(c.lines[0][0].x());
            EXPECT_LT(axis->min().toMSecsSinceEpoch(), t);
            EXPECT_GT(axis->max().toMSecsSinceEpoch(), t);
            EXPECT_LE(axis->max().toMSecsSinceEpoch() - axis->min().toMSecsSinceEpoch(), 3600 * 1000);
        }
    }
}

// A reply cut inside the BLB matrix: the blocks before it whole, the rows
// of the matrix that came complete, and a title that says so.
TEST(PlotTab, IncompleteReplyDrawsWhatArrived) {
    SettingsInTempDir settings;
    Lev1Reply r = Lev1Reply::full();
    r.blb->frequencies = {51.26f, 52.28f, 53.86f};
    r.blb->tbs = {110.5f, 150.25f, 190.0f, 140.75f, 190.5f, 230.0f, 1.0f, 2.0f, 3.0f};
    auto bytes = lev1_reply(r);
    // Without the IRT block (2 channels: 29 bytes) and the last value of the
    // BLB matrix.
    bytes.resize(bytes.size() - 29 - 4);
    const DecodedReply model = model_of(bytes);
    ASSERT_FALSE(model.whole);

    ReplyChart chart;
    chart.show_reply(model);
    EXPECT_EQ(chart.blockBox()->count(), 3);  // BRT, SPC, BLB
    choose(chart, "BLB");
    EXPECT_EQ(drawn(chart), (Lines{points({{90.0f, 110.5f}, {30.0f, 150.25f}, {19.2f, 190.0f}}),
                                   points({{90.0f, 140.75f}, {30.0f, 190.5f}, {19.2f, 230.0f}})}));
    EXPECT_TRUE(chart.chart()->title().contains("incomplete"));
    choose(chart, "BRT");
    EXPECT_EQ(drawn(chart), Lines{points({{22.24f, 120.5f}, {23.04f, 130.25f}})});

    // Cut inside the first list of a profile: the block with nothing to draw.
    Lev2Reply p;
    p.tpc = ProfileBlock{};
    auto cut = lev2_reply(p);
    cut.resize(cut.size() - 14);
    chart.show_reply(model_of(cut));
    EXPECT_EQ(chart.current_kind(), "TPC");
    EXPECT_EQ(drawn(chart), Lines{QList<QPointF>{}});
    EXPECT_TRUE(chart.chart()->title().contains("incomplete"));
}

// Sample times out of order and one met twice: the series is in time order
// with the later value for the repeated time. The axis reads UTC in any zone.
TEST(PlotTab, TimeSeriesGatherTheSessionInSampleTimeOrder) {
    SettingsInTempDir settings;
    const std::string zone = std::getenv("TZ") ? std::getenv("TZ") : "";
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();

    auto lwp_at = [](int32_t time, float value) {
        Lev2Reply r;
        r.lwp = ProductBlock{};
        r.lwp->head.sampleTime = time;
        r.lwp->value = value;
        r.tpc = ProfileBlock{};
        return lev2_reply(r);
    };
    const int32_t t0 = 99750896;  // 29.02.2004 12:34:56
    ReplyChart chart;
    chart.show_reply(model_of(lwp_at(t0 + 120, 3.0f)));
    chart.show_reply(model_of(hkd_reply(HkdRecord{})));
    chart.show_reply(model_of(lwp_at(t0, 1.0f)));
    chart.show_reply(model_of(lwp_at(t0 + 60, 2.0f)));
    chart.show_reply(model_of(lwp_at(t0 + 60, 2.5f)));
    choose(chart, "LWP");
    const Lines expected = {QList<QPointF>{QPointF(on_time_axis(12, 34, 56), 1.0),
                                           QPointF(on_time_axis(12, 35, 56), 2.5),
                                           QPointF(on_time_axis(12, 36, 56), 3.0)}};
    EXPECT_EQ(drawn(chart), expected);
    EXPECT_TRUE(chart.chart()->title().contains("3 samples"));
    auto* axis = qobject_cast<QDateTimeAxis*>(x_axis(chart));
    ASSERT_NE(axis, nullptr);
    EXPECT_LE(axis->min().toMSecsSinceEpoch(), qint64(expected[0].front().x()));
    EXPECT_GE(axis->max().toMSecsSinceEpoch(), qint64(expected[0].back().x()));
    EXPECT_EQ(axis->min().toString("yyyy-MM-dd"), "2004-02-29");  // not the 29th's morning in New York

    // The read-out names the sample time in UTC.
    chart.resize(800, 500);
    chart.show();
    QApplication::processEvents();
    const QPointF at = chart.chart()->mapToPosition(expected[0][1]);
    EXPECT_EQ(chart.readout_at(chart.view()->mapFromScene(chart.chart()->mapToScene(at))),
              QString::fromUtf8("Liquid water path: 2004-02-29T12:35:56Z, 2.5 g m⁻²"));

    if (zone.empty()) ::unsetenv("TZ");
    else ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
}

// The block last chosen among those a reply has is shown, so Level 1 and
// Level 2 replies in turn each keep theirs; the quantity chosen for a kind
// stays with it.
TEST(PlotTab, ChoicesAreKeptAcrossReplies) {
    SettingsInTempDir settings;
    const auto lev1 = lev1_reply(Lev1Reply::full());
    const auto lev2 = lev2_reply(Lev2Reply::full());
    ReplyChart chart;
    chart.show_reply(model_of(lev1));
    EXPECT_EQ(chart.current_kind(), "BRT");
    choose(chart, "IRT");
    chart.show_reply(model_of(lev2));
    EXPECT_EQ(chart.current_kind(), "LWP");
    chart.show_reply(model_of(lev1));
    EXPECT_EQ(chart.current_kind(), "IRT");
    chart.show_reply(model_of(lev2));
    choose(chart, "HOV", "lwp");
    chart.show_reply(model_of(lev1));
    EXPECT_EQ(chart.current_kind(), "IRT");
    chart.show_reply(model_of(lev2));
    EXPECT_EQ(chart.current_kind(), "HOV");
    EXPECT_EQ(chart.current_quantity(), "lwp");
    EXPECT_EQ(drawn(chart), Lines{points({{0, 0.0f}, {90, 12.5f}, {180, 100.125f}})});
    choose(chart, "M2D");
    EXPECT_EQ(chart.current_quantity(), "iwv");  // its own default, not the HOV's choice

    chart.show_reply(model_of(hkd_reply(HkdRecord{})));
    EXPECT_FALSE(chart.blockBox()->isEnabled());  // one block, nothing to choose
    choose(chart, "HKD", "free_disk_space");
    HkdRecord later;
    later.sampleTime += 60;
    chart.show_reply(model_of(hkd_reply(later)));
    EXPECT_EQ(chart.current_quantity(), "free_disk_space");
    EXPECT_EQ(drawn(chart), (Lines{{QPointF(on_time_axis(12, 34, 56), 51234), QPointF(on_time_axis(12, 35, 56), 51234)}}));
    // Bit sets are no quantity to draw.
    EXPECT_EQ(chart.quantityBox()->findData(QString("quality_flags")), -1);
    EXPECT_NE(chart.quantityBox()->findData(QString("alarm_flag")), -1);
}

TEST(PlotTab, StatusControlAndEmptyRecordsHaveNoPlot) {
    SettingsInTempDir settings;
    HkdRecord none;
    none.present = 0;
    const std::vector<std::vector<uint8_t>> replies = {status_reply(StatusRecord{}),
                                                       control_reply(DS_START_MEAS, kResultDone), hkd_reply(none)};
    const auto lev1 = lev1_reply(Lev1Reply::full());
    TMatrixFile w;
    for (const auto& reply : replies) {
        SCOPED_TRACE(int(reply[0]));
        w.show_decoded(model_of(lev1), lev1);
        ASSERT_TRUE(w.Plot->has_plot());
        w.show_decoded(model_of(reply), reply);
        EXPECT_FALSE(w.Plot->has_plot());
        EXPECT_EQ(w.Plot->message()->text(), "No plot for this reply");
        EXPECT_TRUE(w.Plot->message()->isVisibleTo(w.Plot));
        EXPECT_FALSE(w.SaveActions[int(SaveKind::Png)]->isEnabled());
        EXPECT_FALSE(w.SaveActions[int(SaveKind::Svg)]->isEnabled());
        EXPECT_TRUE(w.SaveActions[int(SaveKind::Raw)]->isEnabled());
    }
}

// Few frequencies: a legend entry each. Many: a colour bar from the lowest
// to the highest frequency, the lines coloured along it, no legend.
TEST(PlotTab, ManyBlbFrequenciesGetAColourBar) {
    SettingsInTempDir settings;
    ReplyChart chart;
    chart.resize(900, 600);
    chart.show();

    chart.show_reply(model_of(lev1_reply(Lev1Reply::full())));
    choose(chart, "BLB");
    QApplication::processEvents();
    EXPECT_TRUE(chart.chart()->legend()->isVisible());
    EXPECT_FALSE(chart.colour_bar()->isVisible());
    ASSERT_EQ(shown_series(chart).size(), 2);
    EXPECT_EQ(shown_series(chart)[0]->name(), "51.26 GHz");
    EXPECT_EQ(shown_series(chart)[1]->name(), "52.28 GHz");

    chart.show_reply(model_of(big_blb_reply(200)));
    QApplication::processEvents();
    ASSERT_EQ(chart.current_kind(), "BLB");
    const auto series = shown_series(chart);
    ASSERT_EQ(series.size(), 200);
    EXPECT_FALSE(chart.chart()->legend()->isVisible());
    ASSERT_TRUE(chart.colour_bar()->isVisible());
    EXPECT_EQ(chart.colour_bar()->low_text(), "22.24");
    EXPECT_EQ(chart.colour_bar()->high_text(), QString::number(22.24f + 1.1f * 199.0f, 'f', 2));
    EXPECT_EQ(chart.colour_bar()->unit(), "GHz");
    // Right of the plot, inside the chart.
    const QRectF bar = chart.colour_bar()->mapRectToParent(chart.colour_bar()->boundingRect());
    EXPECT_GE(bar.left(), chart.chart()->plotArea().right());
    EXPECT_LE(bar.right(), chart.chart()->size().width());
    const QColor first = static_cast<QLineSeries*>(series.front())->color();
    const QColor last = static_cast<QLineSeries*>(series.back())->color();
    EXPECT_NE(first, last);
    EXPECT_EQ(first, ramp_colour(0.0));
    EXPECT_EQ(last, ramp_colour(1.0));

    // Back to few lines: the legend returns, the bar goes.
    chart.show_reply(model_of(lev1_reply(Lev1Reply::full())));
    QApplication::processEvents();
    EXPECT_EQ(shown_series(chart).size(), 2);
    EXPECT_TRUE(chart.chart()->legend()->isVisible());
    EXPECT_FALSE(chart.colour_bar()->isVisible());
    // The legend names the lines shown, not the hidden ones kept for later.
    int entries = 0;
    for (QLegendMarker* m : chart.chart()->legend()->markers()) entries += m->isVisible();
    EXPECT_EQ(entries, 2);
}

// Moving the mouse onto a point reads it out; a zoom is undone by the
// button, a double-click or Escape, and kept while the same plot updates.
TEST(PlotTab, HoverReadOutAndZoom) {
    SettingsInTempDir settings;
    ReplyChart chart;
    chart.resize(800, 500);
    chart.show();
    const auto reply = lev1_reply(Lev1Reply::full());
    chart.show_reply(model_of(reply));
    QApplication::processEvents();

    const QPointF scene = chart.chart()->mapToScene(chart.chart()->mapToPosition(QPointF(23.04, 130.25)));
    const QPoint pos = chart.view()->mapFromScene(scene) + QPoint(2, -1);
    QMouseEvent move(QEvent::MouseMove, pos, chart.view()->viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(chart.view()->viewport(), &move);
    EXPECT_EQ(chart.readout()->text(), "BRT: 23.04 GHz, 130.25 K");
    EXPECT_EQ(chart.readout_at(QPointF(5, 5)), QString());  // far from every point

    auto* x = static_cast<QValueAxis*>(x_axis(chart));
    const double whole0 = x->min(), whole1 = x->max();
    auto zoom_in = [&] {
        chart.chart()->zoomIn(QRectF(chart.chart()->plotArea().center(), QSizeF(40, 40)));
        ASSERT_GT(x->min(), whole0);
    };
    zoom_in();
    chart.resetButton()->click();
    EXPECT_EQ(x->min(), whole0);
    EXPECT_EQ(x->max(), whole1);

    zoom_in();
    const double zoomed = x->min();
    chart.show_reply(model_of(reply));  // the same plot again: the zoom stays
    EXPECT_EQ(x->min(), zoomed);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(chart.view(), &escape);
    EXPECT_EQ(x->min(), whole0);

    zoom_in();
    QMouseEvent twice(QEvent::MouseButtonDblClick, pos, chart.view()->viewport()->mapToGlobal(pos), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chart.view()->viewport(), &twice);
    EXPECT_EQ(x->min(), whole0);

    zoom_in();
    choose(chart, "SPC");  // another plot: drawn whole
    EXPECT_EQ(x->min(), whole0);
}

// The text first; the tab chosen last is the one a new window opens on.
TEST(PlotTab, WindowOpensOnTheTabLastChosen) {
    SettingsInTempDir settings;
    {
        TMatrixFile w;
        EXPECT_EQ(w.Tabs->count(), 2);
        EXPECT_EQ(w.Tabs->tabText(0), "Text");
        EXPECT_EQ(w.Tabs->tabText(1), "Plot");
        EXPECT_EQ(w.Tabs->currentIndex(), 0);
        EXPECT_EQ(w.Tabs->widget(0), w.MatrixEditor->parentWidget());
        w.Tabs->setCurrentIndex(1);
    }
    {
        TMatrixFile w;
        EXPECT_EQ(w.Tabs->currentIndex(), 1);
        w.Tabs->setCurrentIndex(0);
    }
    TMatrixFile w;
    EXPECT_EQ(w.Tabs->currentIndex(), 0);
}

} // namespace
} // namespace rdc::test
