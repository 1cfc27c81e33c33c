#pragma once
// The Plot tab of the received-data window: a chart of the last reply (or of
// the session's samples, for the blocks that are one value each), a block
// and a quantity selector above it, the hover read-out below it.
#include <QChartView>
#include <QGraphicsItem>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "decode/model.h"
#include "view/plots.h"

class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QStackedWidget;
class QValueAxis;

namespace rdc {

// The legend of a plot with many coloured lines: the ramp from the lowest
// to the highest value, with both ends written beside it.
class ColourBar : public QGraphicsItem {
public:
    explicit ColourBar(QGraphicsItem* parent = nullptr);
    void set_range(double lo, double hi, const QString& unit);
    // Stands right of the plot area, as tall as it.
    void place(const QRectF& plotArea);
    QString low_text() const;
    QString high_text() const;
    QString unit() const { return unit_; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    static constexpr int kRoom = 76;  // chart margin it needs on the right

private:
    double lo_ = 0.0, hi_ = 0.0;
    QString unit_;
    QSizeF size_{12.0, 100.0};
};

// The chart view: rubber-band zoom; double-click or Escape resets; mouse
// moves go to the read-out.
class ReplyChartView : public QChartView {
    Q_OBJECT
public:
    explicit ReplyChartView(QChart* chart, QWidget* parent = nullptr);

signals:
    void hovered(QPointF viewPos);
    void left();
    void resetRequested();

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
};

class ReplyChart : public QWidget {
    Q_OBJECT
public:
    explicit ReplyChart(QWidget* parent = nullptr);

    // A reply accepted: its scalars join the session's series, then the
    // chart shows its block of the kind chosen last (among those it has), or
    // its first.
    void show_reply(const DecodedReply& reply);

    // Whether the last reply has anything to draw.
    bool has_plot() const { return hasPlot_; }
    const Plot& plot() const { return plot_; }
    std::string current_kind() const;
    std::string current_quantity() const;
    const SessionSeries& session() const { return session_; }

    // Back to the whole plot.
    void reset_zoom();
    // The read-out for a point of the view (nearest point within a few
    // pixels); empty when none is that near.
    QString readout_at(QPointF viewPos);

    // The chart as a picture, at the size it has on screen (or a default
    // size when it has not been laid out yet).
    QByteArray png_bytes();
    QByteArray svg_bytes();

    QChart* chart() const { return chart_; }
    ReplyChartView* view() const { return view_; }
    ColourBar* colour_bar() const { return colourBar_; }
    QComboBox* blockBox() const { return blockBox_; }
    QComboBox* quantityBox() const { return quantityBox_; }
    QPushButton* resetButton() const { return resetButton_; }
    QLabel* readout() const { return readout_; }
    QLabel* message() const { return message_; }

private:
    void fill_block_box();
    void block_chosen(int index);
    void quantity_chosen(int index);
    void fill_quantity_box(const DecodedBlock& block);
    void draw();
    struct Range {
        double lo, hi;
        int ticks;  // 0: by the interval
    };
    struct Ranges {
        Range x, y;
    };
    static Range nice_range(double lo, double hi);
    static Ranges home_ranges(const Plot& p);
    void apply(const Plot& p, bool keepZoom);
    void set_x_axis(bool time);
    void apply_ranges();
    QSize render_size() const;
    void paint_chart(QPainter& painter, QSize size);

    SessionSeries session_;
    DecodedReply reply_;
    Plot plot_;
    bool hasPlot_ = false;
    std::vector<size_t> blockOf_;  // block box entry -> block of reply_
    // The user's choices, kept across replies: the kinds, the last chosen
    // first (Level 1 and Level 2 replies in turn each find theirs), and the
    // quantity for each kind.
    std::vector<std::string> chosenKinds_;
    std::map<std::string, std::string> chosenQuantity_;
    std::string drawnKey_;         // kind/quantity of what is drawn
    bool filling_ = false;         // combo boxes being filled, not chosen
    bool applying_ = false;        // ranges being set, not zoomed
    bool zoomed_ = false;
    Ranges home_{};                // the whole plot's ranges

    QChart* chart_;
    ReplyChartView* view_;
    QValueAxis* xValue_;
    QDateTimeAxis* xTime_;
    QValueAxis* yValue_;
    bool xIsTime_ = false;
    std::vector<QLineSeries*> lines_;  // the first shown_ on the chart, the rest hidden
    size_t shown_ = 0;
    ColourBar* colourBar_;
    QMargins margins_;
    QComboBox* blockBox_;
    QComboBox* quantityBox_;
    QLabel* quantityLabel_;
    QPushButton* resetButton_;
    QLabel* readout_;
    QLabel* message_;
    QStackedWidget* stack_;
};

} // namespace rdc
