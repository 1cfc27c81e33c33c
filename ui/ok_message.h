#pragma once
// Stay-on-top OK message dialog: two centred lines, a title and an OK button.
// One instance lives for the whole run and is shown again for every message.
// A message is one string "first line|second line|title", so that the worker
// thread can prepare it in a single text member and have the GUI thread show
// it; an empty line is written as a single blank.
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace rdc {

struct OKMessText {
    QString first;   // Label1
    QString second;  // Label2
    QString title;   // caption; may itself contain "|"
};

// Splits a message at its first two "|". Empty when the message is malformed:
// an empty first or second line, fewer than two "|", or nothing after the
// second "|". Everything after the second "|" is the title.
std::optional<OKMessText> Split_OK_Message(const QString& message);

// Client width and control lefts for labels of the given widths. The column
// of width W (the wider label) starts 8 pixels into the client area; lefts
// are halved toward zero and may be negative when W is below the button's
// width.
struct OKMessLayout {
    int clientWidth;
    int label1Left;
    int label2Left;
    int buttonLeft;
};
OKMessLayout Layout_OK_Message(int label1Width, int label2Width);

// Top-left of a window of outer size `outer` centred over the outer
// rectangle `over`, halved toward zero. The result may lie off screen when
// `over` does.
QPoint Centre_Over(const QRect& over, const QSize& outer);

class TOKMess : public QWidget {
    Q_OBJECT
public:
    // Design-time geometry the sizing relies on.
    static constexpr int ClientWidth = 442;
    static constexpr int ClientHeight = 82;
    static constexpr int LabelLeft = 8;
    static constexpr int Label1Top = 8;
    static constexpr int Label2Top = 27;
    static constexpr int ButtonLeft = 201;
    static constexpr int ButtonTop = 56;
    static constexpr int ButtonWidth = 40;
    static constexpr int ButtonHeight = 19;

    // `mainWindow` is the window the dialog centres over; without one (tools)
    // it centres on the screen. It is watched, not owned.
    explicit TOKMess(QWidget* mainWindow = nullptr, QWidget* parent = nullptr);

    // Sets texts and size from `message`, centres the dialog and shows it
    // without waiting for the operator. GUI thread only. A malformed message
    // keeps the texts and size of the last well-formed one.
    void ShowOKMess(const QString& message);

    QLabel* Label1;
    QLabel* Label2;
    QPushButton* Button1;

public slots:
    void Button1Click();

private:
    void FormCreate();
    void Apply(const OKMessText& text);
    void Centre();
    QSize OuterSize();

    QPointer<QWidget> mainWindow_;
    // Frame margins seen the last time the window had a frame; used to
    // estimate the outer size before the platform has given it one.
    QMargins frame_;
};

}  // namespace rdc
