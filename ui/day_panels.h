#pragma once
// The quicklooks of one UTC day, drawn into a QCustomPlot: time-height
// colour maps of the profiles, LWP and IWV with the rain shaded, the
// brightness temperatures by band, housekeeping and surface sensors. The
// Day tab and the recorder's pictures both draw through here.
#include <QPointF>
#include <QString>
#include <vector>

#include "core/day/day_data.h"

class QCustomPlot;
class QCPAxisRect;

namespace rdc::day {

enum class Panel {
    Temperature,
    AbsoluteHumidity,
    RelativeHumidity,
    LiquidWater,
    LwpIwv,
    Brightness,
    Housekeeping,
    Surface,
    Count
};

// In files: "temperature", "lwp_iwv", ...
const char* panel_name(Panel p);
// On screen: "Temperature", "LWP and IWV", ...
QString panel_title(Panel p);
// Every panel, in the order of the selector.
std::vector<Panel> all_panels();
// Whether the day has anything the panel draws.
bool panel_has_data(const DayData& day, Panel p);

// The colour scale of a profile: fixed per quantity so that two days
// compare at a glance (temperature 245-305 K), or fitted to the values.
struct Scale {
    double lo, hi;
};
Scale fixed_scale(ProfileId id);

struct PanelView {
    double from = 0.0, to = kSecondsPerDay;  // seconds from the day's start
    bool fitScale = false;
    // Columns the day is brought down to; 0: the plot's width in pixels.
    int columns = 0;
    // Small, among others (the grid of all panels): no legends, smaller type.
    bool compact = false;
};

// Clears the plot and draws the panel into it; the x axes run over
// view.from..view.to, labelled in hours UTC.
void draw_panel(QCustomPlot& plot, const DayData& day, Panel p, const PanelView& view);

// Brings a plot that draw_panel drew for this panel and view up to the
// day's data without building it anew: the cells, points and rain boxes
// only. False, and nothing changed, when the layout would differ (another
// panel, view or size, a new channel or profile kind): draw_panel then.
bool update_panel(QCustomPlot& plot, const DayData& day, Panel p, const PanelView& v);

// Clears the plot and shows a line of text in its place.
void draw_message(QCustomPlot& plot, const QString& text);

// What lies under a point of the plot drawn by draw_panel: "12:34:56 UTC,
// 1200 m: 281.3 K", or the values of the series there; empty when nothing.
QString panel_readout(QCustomPlot& plot, const DayData& day, Panel p, QPointF pos);

// The x ranges of the plot's axis rects (all the same), for zoom.
std::vector<QCPAxisRect*> panel_rects(QCustomPlot& plot);

}  // namespace rdc::day
