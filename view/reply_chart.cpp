#include "view/reply_chart.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QSvgGenerator>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace rdc {

namespace {

const char* const kHint = "Drag to zoom; double-click or Esc to reset.";

// Line colours of plots that are not coloured along the ramp.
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

// 1, 2, 2.5 or 5 times a power of ten, at least `rough`.
double nice_step(double rough) {
    if (!(rough > 0)) return 1.0;
    const double p = std::pow(10.0, std::floor(std::log10(rough)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * p >= rough * (1 - 1e-9)) return m * p;
    return 10.0 * p;
}

// "%.Nf" with as many decimals as the step has, so 250 reads "250", not
// "250.0", and 0.25 keeps both of its.
QString label_format(double step) {
    int d = 0;
    while (d < 6 && std::abs(step * std::pow(10.0, d) - std::round(step * std::pow(10.0, d))) > 1e-6) ++d;
    return QStringLiteral("%.") + QString::number(d) + QLatin1Char('f');
}

// For a zoomed axis, whose ticks fall anywhere: two significant digits in
// the step between them.
void zoomed_labels(QValueAxis* axis) {
    const double step = (axis->max() - axis->min()) / std::max(1, axis->tickCount() - 1);
    const int d = step > 0 ? std::clamp(1 - int(std::floor(std::log10(step))), 0, 6) : 0;
    axis->setLabelFormat(QStringLiteral("%.") + QString::number(d) + QLatin1Char('f'));
}

} // namespace

// lo and hi moved out to whole steps of 1, 2, 2.5 or 5 times a power of
// ten, about six steps in all, as QValueAxis::applyNiceNumbers does, in one
// go.
ReplyChart::Range ReplyChart::nice_range(double lo, double hi) {
    const double step = nice_step((hi - lo) / 6.0);
    const double a = std::floor(lo / step) * step;
    const double b = std::ceil(hi / step) * step;
    return Range{a, b, int(std::lround((b - a) / step)) + 1};
}

// ---- ColourBar

ColourBar::ColourBar(QGraphicsItem* parent) : QGraphicsItem(parent) { setZValue(10); }

void ColourBar::set_range(double lo, double hi, const QString& unit) {
    prepareGeometryChange();
    lo_ = lo;
    hi_ = hi;
    unit_ = unit;
    update();
}

void ColourBar::place(const QRectF& plotArea) {
    prepareGeometryChange();
    setPos(plotArea.right() + 14.0, plotArea.top());
    size_ = QSizeF(12.0, std::max(20.0, plotArea.height()));
}

QString ColourBar::low_text() const { return QString::number(lo_, 'f', 2); }
QString ColourBar::high_text() const { return QString::number(hi_, 'f', 2); }

QRectF ColourBar::boundingRect() const {
    return QRectF(-2.0, -20.0, qreal(kRoom) - 10.0, size_.height() + 30.0);
}

void ColourBar::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF bar(0.0, 0.0, size_.width(), size_.height());
    QLinearGradient g(bar.bottomLeft(), bar.topLeft());  // low at the bottom
    for (int i = 0; i <= 8; ++i) g.setColorAt(i / 8.0, ramp_colour(i / 8.0));
    painter->fillRect(bar, g);
    painter->setPen(QPen(Qt::darkGray, 1.0));
    painter->drawRect(bar);
    painter->setPen(Qt::black);
    QFont f = painter->font();
    f.setPixelSize(11);
    painter->setFont(f);
    const qreal tx = bar.right() + 4.0;
    painter->drawText(QRectF(tx, -7.0, 60.0, 14.0), Qt::AlignLeft | Qt::AlignVCenter, high_text());
    painter->drawText(QRectF(tx, bar.bottom() - 7.0, 60.0, 14.0), Qt::AlignLeft | Qt::AlignVCenter, low_text());
    painter->drawText(QRectF(-2.0, -20.0, 60.0, 14.0), Qt::AlignLeft | Qt::AlignVCenter, unit_);
}

// ---- ReplyChartView

ReplyChartView::ReplyChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void ReplyChartView::mouseMoveEvent(QMouseEvent* e) {
    QChartView::mouseMoveEvent(e);
    emit hovered(e->position());
}

void ReplyChartView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        emit resetRequested();
        e->accept();
        return;
    }
    QChartView::mouseDoubleClickEvent(e);
}

void ReplyChartView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        emit resetRequested();
        e->accept();
        return;
    }
    QChartView::keyPressEvent(e);
}

void ReplyChartView::leaveEvent(QEvent* e) {
    QChartView::leaveEvent(e);
    emit left();
}

// ---- ReplyChart

ReplyChart::ReplyChart(QWidget* parent) : QWidget(parent) {
    chart_ = new QChart;
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->legend()->hide();
    QFont titleFont = chart_->titleFont();
    titleFont.setPixelSize(13);
    titleFont.setBold(true);
    chart_->setTitleFont(titleFont);
    margins_ = chart_->margins();

    xValue_ = new QValueAxis;
    xTime_ = new QDateTimeAxis;
    yValue_ = new QValueAxis;
    for (QAbstractAxis* a : {static_cast<QAbstractAxis*>(xValue_), static_cast<QAbstractAxis*>(xTime_),
                             static_cast<QAbstractAxis*>(yValue_)}) {
        QFont f = a->titleFont();
        f.setPixelSize(12);
        f.setBold(false);
        a->setTitleFont(f);
    }
    chart_->addAxis(xValue_, Qt::AlignBottom);
    chart_->addAxis(xTime_, Qt::AlignBottom);
    chart_->addAxis(yValue_, Qt::AlignLeft);
    xTime_->hide();
    // A range set by anything but this widget is the user's zoom.
    auto zoomedByUser = [this] {
        if (applying_) return;
        zoomed_ = true;
        if (!xIsTime_ && !plot_.x.whole) zoomed_labels(xValue_);
        zoomed_labels(yValue_);
    };
    connect(xValue_, &QValueAxis::rangeChanged, this, zoomedByUser);
    connect(yValue_, &QValueAxis::rangeChanged, this, zoomedByUser);
    connect(xTime_, &QDateTimeAxis::rangeChanged, this, zoomedByUser);

    colourBar_ = new ColourBar(chart_);
    colourBar_->hide();
    connect(chart_, &QChart::plotAreaChanged, this, [this](const QRectF& area) { colourBar_->place(area); });

    view_ = new ReplyChartView(chart_);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setRubberBand(QChartView::RectangleRubberBand);
    view_->setAccessibleName("Reply chart");
    connect(view_, &ReplyChartView::hovered, this, [this](QPointF p) { readout_at(p); });
    connect(view_, &ReplyChartView::left, this, [this] { readout_->setText(kHint); });
    connect(view_, &ReplyChartView::resetRequested, this, &ReplyChart::reset_zoom);

    blockBox_ = new QComboBox;
    blockBox_->setObjectName("PlotBlock");
    blockBox_->setAccessibleName("Block");
    blockBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    quantityBox_ = new QComboBox;
    quantityBox_->setObjectName("PlotQuantity");
    quantityBox_->setAccessibleName("Quantity");
    quantityBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    quantityLabel_ = new QLabel("Quantity:");
    resetButton_ = new QPushButton("Reset zoom");
    resetButton_->setObjectName("PlotResetZoom");
    connect(blockBox_, qOverload<int>(&QComboBox::currentIndexChanged), this, &ReplyChart::block_chosen);
    connect(quantityBox_, qOverload<int>(&QComboBox::currentIndexChanged), this, &ReplyChart::quantity_chosen);
    connect(resetButton_, &QPushButton::clicked, this, &ReplyChart::reset_zoom);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(new QLabel("Block:"));
    top->addWidget(blockBox_);
    top->addSpacing(8);
    top->addWidget(quantityLabel_);
    top->addWidget(quantityBox_);
    top->addStretch(1);
    top->addWidget(resetButton_);

    message_ = new QLabel("No reply yet");
    message_->setObjectName("PlotMessage");
    message_->setAlignment(Qt::AlignCenter);
    stack_ = new QStackedWidget;
    stack_->addWidget(view_);
    stack_->addWidget(message_);
    stack_->setCurrentWidget(message_);

    readout_ = new QLabel(kHint);
    readout_->setObjectName("PlotReadout");
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 4);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addWidget(stack_, 1);
    layout->addWidget(readout_);

    quantityLabel_->hide();
    quantityBox_->hide();
    blockBox_->setEnabled(false);
    resetButton_->setEnabled(false);
}

void ReplyChart::show_reply(const DecodedReply& reply) {
    session_.add(reply);
    reply_ = reply;
    fill_block_box();
    draw();
}

std::string ReplyChart::current_kind() const {
    const int i = blockBox_->currentIndex();
    return i >= 0 && size_t(i) < blockOf_.size() ? reply_.blocks[blockOf_[size_t(i)]].kind : std::string();
}

std::string ReplyChart::current_quantity() const {
    return quantityBox_->count() ? quantityBox_->currentData().toString().toStdString() : std::string();
}

void ReplyChart::fill_block_box() {
    filling_ = true;
    blockBox_->clear();
    blockOf_.clear();
    // The kind chosen most recently among those this reply has.
    size_t chosen = 0, rank = chosenKinds_.size();
    for (size_t i = 0; i < reply_.blocks.size(); ++i) {
        const std::string& kind = reply_.blocks[i].kind;
        if (!plottable(kind)) continue;
        const size_t r = size_t(std::find(chosenKinds_.begin(), chosenKinds_.end(), kind) - chosenKinds_.begin());
        if (r < rank) {
            rank = r;
            chosen = blockOf_.size();
        }
        blockOf_.push_back(i);
        blockBox_->addItem(QString::fromStdString(kind));
    }
    if (!blockOf_.empty()) blockBox_->setCurrentIndex(int(chosen));
    blockBox_->setEnabled(blockOf_.size() > 1);
    filling_ = false;
}

void ReplyChart::fill_quantity_box(const DecodedBlock& block) {
    const std::vector<Quantity> choices = plot_choices(block);
    filling_ = true;
    quantityBox_->clear();
    const auto remembered = chosenQuantity_.find(block.kind);
    const std::string fallback = default_choice(block);
    int chosen = -1, preset = 0;
    for (size_t i = 0; i < choices.size(); ++i) {
        quantityBox_->addItem(QString::fromUtf8(choices[i].label), QString::fromUtf8(choices[i].name));
        if (remembered != chosenQuantity_.end() && remembered->second == choices[i].name) chosen = int(i);
        if (fallback == choices[i].name) preset = int(i);
    }
    if (!choices.empty()) quantityBox_->setCurrentIndex(chosen >= 0 ? chosen : preset);
    quantityLabel_->setVisible(!choices.empty());
    quantityBox_->setVisible(!choices.empty());
    filling_ = false;
}

void ReplyChart::block_chosen(int index) {
    if (filling_ || index < 0) return;
    const std::string kind = current_kind();
    chosenKinds_.erase(std::remove(chosenKinds_.begin(), chosenKinds_.end(), kind), chosenKinds_.end());
    chosenKinds_.insert(chosenKinds_.begin(), kind);
    draw();
}

void ReplyChart::quantity_chosen(int index) {
    if (filling_ || index < 0) return;
    chosenQuantity_[current_kind()] = current_quantity();
    draw();
}

void ReplyChart::draw() {
    hasPlot_ = !blockOf_.empty();
    if (!hasPlot_) {
        plot_ = Plot();
        drawnKey_.clear();
        filling_ = true;
        quantityBox_->clear();
        filling_ = false;
        quantityLabel_->hide();
        quantityBox_->hide();
        resetButton_->setEnabled(false);
        message_->setText("No plot for this reply");
        stack_->setCurrentWidget(message_);
        readout_->setText(QString());
        return;
    }
    const DecodedBlock& b = reply_.blocks[blockOf_[size_t(std::max(blockBox_->currentIndex(), 0))]];
    fill_quantity_box(b);
    const std::string quantity = current_quantity();
    plot_ = make_plot(reply_, b, quantity, session_);
    const std::string key = b.kind + '/' + quantity;
    apply(plot_, zoomed_ && key == drawnKey_);
    drawnKey_ = key;
    resetButton_->setEnabled(true);
    stack_->setCurrentWidget(view_);
    if (readout_->text().isEmpty()) readout_->setText(kHint);
}

// Both x axes stay on the chart, the one not in use hidden: taking an axis
// off and on again leaves its labels behind until the event loop runs.
void ReplyChart::set_x_axis(bool time) {
    if (time == xIsTime_) return;
    QAbstractAxis* from = xIsTime_ ? static_cast<QAbstractAxis*>(xTime_) : xValue_;
    QAbstractAxis* to = time ? static_cast<QAbstractAxis*>(xTime_) : xValue_;
    for (QLineSeries* s : lines_) {
        s->detachAxis(from);
        s->attachAxis(to);
    }
    from->hide();
    to->show();
    xIsTime_ = time;
}

void ReplyChart::apply(const Plot& p, bool keepZoom) {
    applying_ = true;
    chart_->setTitle(p.title);
    set_x_axis(p.x.time);
    QAbstractAxis* x = xIsTime_ ? static_cast<QAbstractAxis*>(xTime_) : xValue_;
    home_ = home_ranges(p);
    QString xTitle = p.x.title;
    if (p.x.time) {
        // The date once, beside the axis, when it is the same throughout.
        const QDate a = QDateTime::fromMSecsSinceEpoch(qint64(home_.x.lo)).date();
        if (a == QDateTime::fromMSecsSinceEpoch(qint64(home_.x.hi)).date())
            xTitle += QStringLiteral(", ") + a.toString(Qt::ISODate);
    }
    x->setTitleText(xTitle);
    yValue_->setTitleText(p.y.title);

    // Series are kept from reply to reply, those not needed hidden and
    // empty: a new one costs far more than new points. Every change of a
    // range or of the points has the chart work out each line's outline
    // again, its dearest step by far: the lines are emptied before the ranges
    // change and filled after, so each is worked out once.
    const size_t n = p.lines.size();
    while (lines_.size() < n) {
        auto* s = new QLineSeries;
        s->setVisible(false);
        chart_->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(yValue_);
        lines_.push_back(s);
    }
    for (size_t i = 0; i < shown_; ++i)
        if (i >= n || !keepZoom) lines_[i]->clear();
    for (size_t i = n; i < shown_; ++i) lines_[i]->setVisible(false);
    for (size_t i = shown_; i < n; ++i) lines_[i]->setVisible(true);
    shown_ = n;
    if (!keepZoom) {
        zoomed_ = false;
        apply_ranges();
    }
    const bool many = p.lines.size() > kMaxLegendLines;
    for (size_t i = 0; i < p.lines.size(); ++i) {
        const PlotLine& line = p.lines[i];
        QLineSeries* s = lines_[i];
        s->setName(line.name);
        s->setPen(QPen(line.colour.isValid() ? line.colour : plain_colour(i), many ? 1.0 : 2.0));
        // Markers where they can still be told apart.
        s->setPointsVisible(!many && line.points.size() <= 60);
        s->replace(line.points);
    }
    if (p.legend()) {
        for (QLegendMarker* m : chart_->legend()->markers()) m->setVisible(m->series()->isVisible());
    }
    chart_->legend()->setVisible(p.legend());
    if (p.colourBar) {
        colourBar_->set_range(p.rampMin, p.rampMax, p.rampUnit);
        chart_->setMargins(QMargins(margins_.left(), margins_.top(), margins_.right() + ColourBar::kRoom,
                                    margins_.bottom()));
        colourBar_->place(chart_->plotArea());
        colourBar_->show();
    } else {
        chart_->setMargins(margins_);
        colourBar_->hide();
    }
    applying_ = false;
}

ReplyChart::Ranges ReplyChart::home_ranges(const Plot& p) {
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const PlotLine& line : p.lines)
        for (const QPointF& pt : line.points) {
            x0 = std::min(x0, pt.x());
            x1 = std::max(x1, pt.x());
            y0 = std::min(y0, pt.y());
            y1 = std::max(y1, pt.y());
        }
    if (!(x0 <= x1)) {  // nothing to draw
        x0 = 0.0;
        x1 = p.x.time ? 3600e3 : 1.0;
        y0 = 0.0;
        y1 = 1.0;
    }
    // A margin around the data; none below zero for data that has none
    // (altitudes, heights above ground).
    auto widen = [](double& lo, double& hi, double empty) {
        const double span = hi - lo;
        const double pad = span > 0 ? span * 0.04 : std::max(std::abs(lo) * 0.05, empty);
        lo = lo >= 0 ? std::max(0.0, lo - pad) : lo - pad;
        hi += pad;
    };
    Ranges r;
    if (p.x.time) {
        // A lone sample gets ten minutes around it, whatever its date.
        const double pad = x1 > x0 ? (x1 - x0) * 0.04 : 300e3;
        r.x = {x0 - pad, x1 + pad, 5};
    } else if (p.x.whole) {
        r.x = {x0 - 0.5, x1 + 0.5, 0};
    } else {
        widen(x0, x1, 1.0);
        r.x = nice_range(x0, x1);
    }
    widen(y0, y1, 1.0);
    r.y = nice_range(y0, y1);
    return r;
}

void ReplyChart::apply_ranges() {
    const bool was = applying_;
    applying_ = true;
    const Range& x = home_.x;
    if (xIsTime_) {
        const QDateTime a = QDateTime::fromMSecsSinceEpoch(qint64(x.lo));
        const QDateTime b = QDateTime::fromMSecsSinceEpoch(qint64(x.hi));
        const bool oneDay = a.date() == b.date();
        xTime_->setFormat(oneDay ? "HH:mm:ss" : "MM-dd HH:mm");
        xTime_->setTickCount(x.ticks);
        xTime_->setRange(a, b);
    } else if (plot_.x.whole) {
        xValue_->setTickType(QValueAxis::TicksDynamic);
        xValue_->setTickAnchor(0.0);
        xValue_->setTickInterval(std::max(1.0, nice_step((x.hi - x.lo) / 8.0)));
        xValue_->setLabelFormat("%.0f");
        xValue_->setRange(x.lo, x.hi);
    } else {
        xValue_->setTickType(QValueAxis::TicksFixed);
        xValue_->setLabelFormat(label_format((x.hi - x.lo) / (x.ticks - 1)));
        xValue_->setTickCount(x.ticks);
        xValue_->setRange(x.lo, x.hi);
    }
    yValue_->setLabelFormat(label_format((home_.y.hi - home_.y.lo) / (home_.y.ticks - 1)));
    yValue_->setTickCount(home_.y.ticks);
    yValue_->setRange(home_.y.lo, home_.y.hi);
    applying_ = was;
}

void ReplyChart::reset_zoom() {
    if (!hasPlot_) return;
    zoomed_ = false;
    apply_ranges();
}

QString ReplyChart::readout_at(QPointF viewPos) {
    if (!hasPlot_) return QString();
    const QPointF at = chart_->mapFromScene(view_->mapToScene(viewPos.toPoint()));
    const QRectF area = chart_->plotArea();
    double xmin, xmax;
    if (xIsTime_) {
        xmin = double(xTime_->min().toMSecsSinceEpoch());
        xmax = double(xTime_->max().toMSecsSinceEpoch());
    } else {
        xmin = xValue_->min();
        xmax = xValue_->max();
    }
    const double ymin = yValue_->min(), ymax = yValue_->max();
    if (!area.adjusted(-8, -8, 8, 8).contains(at) || !(xmax > xmin) || !(ymax > ymin)) {
        readout_->setText(kHint);
        return QString();
    }
    const double sx = area.width() / (xmax - xmin), sy = area.height() / (ymax - ymin);
    constexpr double kNear = 10.0;  // pixels
    double best = kNear * kNear;
    const PlotLine* line = nullptr;
    QPointF point;
    for (const PlotLine& l : plot_.lines)
        for (const QPointF& pt : l.points) {
            const double dx = area.left() + (pt.x() - xmin) * sx - at.x();
            const double dy = area.bottom() - (pt.y() - ymin) * sy - at.y();
            const double d = dx * dx + dy * dy;
            if (d <= best) {
                best = d;
                line = &l;
                point = pt;
            }
        }
    if (!line) {
        readout_->setText(kHint);
        QToolTip::hideText();
        return QString();
    }
    const QString x = plot_.x.time ? QString::fromStdString(iso_time(sample_time_of_chart_msecs(qint64(point.x()))))
                                    : value_text(point.x(), plot_.x.unit);
    const QString text = line->name + QStringLiteral(": ") + x + QStringLiteral(", ") + value_text(point.y(), plot_.y.unit);
    readout_->setText(text);
    if (view_->isVisible()) QToolTip::showText(view_->mapToGlobal(viewPos.toPoint()), text, view_);
    return text;
}

QSize ReplyChart::render_size() const {
    const QSize s = view_->size();
    return view_->isVisible() && s.width() >= 300 && s.height() >= 200 ? s : QSize(900, 600);
}

// A chart not on screen (the Text tab open) has not been laid out at any
// useful size: it is laid out at the picture's size for the picture and
// given its own size back after.
void ReplyChart::paint_chart(QPainter& painter, QSize size) {
    const QSizeF own = chart_->size();
    const bool resize = own != QSizeF(size);
    if (resize) {
        chart_->resize(size);
        if (chart_->layout()) chart_->layout()->activate();
    }
    painter.setRenderHint(QPainter::Antialiasing);
    chart_->scene()->render(&painter, QRectF(QPointF(0, 0), size), QRectF(chart_->pos(), QSizeF(size)));
    if (resize) {
        chart_->resize(own);
        if (chart_->layout()) chart_->layout()->activate();
    }
}

QByteArray ReplyChart::png_bytes() {
    const QSize size = render_size();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        paint_chart(painter, size);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray ReplyChart::svg_bytes() {
    const QSize size = render_size();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(plot_.title);
    {
        QPainter painter(&svg);
        paint_chart(painter, size);
    }
    return bytes;
}

} // namespace rdc
