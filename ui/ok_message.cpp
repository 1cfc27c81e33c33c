#include "ui/ok_message.h"

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace rdc {

std::optional<OKMessText> Split_OK_Message(const QString& message) {
    const QChar sep(u'|');
    const int first = message.indexOf(sep);
    if (first <= 0) return std::nullopt;  // no separator, or an empty first line
    const int second = message.indexOf(sep, first + 1);
    if (second < 0 || second == first + 1) return std::nullopt;  // no title, or an empty second line
    if (second == message.size() - 1) return std::nullopt;       // empty title
    return OKMessText{message.left(first), message.mid(first + 1, second - first - 1), message.mid(second + 1)};
}

OKMessLayout Layout_OK_Message(int label1Width, int label2Width) {
    const int w = std::max(label1Width, label2Width);
    // Integer division truncates toward zero, which is the halving wanted
    // also for the negative button offset of very short lines.
    return OKMessLayout{w + 2 * TOKMess::LabelLeft,
                        (w - label1Width) / 2 + TOKMess::LabelLeft,
                        (w - label2Width) / 2 + TOKMess::LabelLeft,
                        (w - TOKMess::ButtonWidth) / 2 + TOKMess::LabelLeft};
}

QPoint Centre_Over(const QRect& over, const QSize& outer) {
    return QPoint(over.left() + (over.width() - outer.width()) / 2, over.top() + (over.height() - outer.height()) / 2);
}

TOKMess::TOKMess(QWidget* mainWindow, QWidget* parent)
    // A dialog frame with a title and no system menu, minimise, maximise or
    // close button: only OK dismisses the message.
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("OKMess"));
    setWindowTitle(QStringLiteral("OKMess"));

    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);  // where Tahoma is missing
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    auto makeLabel = [this](const char* name, int top) {
        auto* label = new QLabel(QString::fromLatin1(name), this);
        label->setObjectName(QString::fromLatin1(name));
        // Messages carry host addresses and other outside text: never let
        // them be read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->move(LabelLeft, top);
        label->adjustSize();
        return label;
    };
    Label1 = makeLabel("Label1", Label1Top);
    Label2 = makeLabel("Label2", Label2Top);

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(ButtonLeft, ButtonTop, ButtonWidth, ButtonHeight);
    // Return confirms as well, as on a focused button of a native dialog.
    Button1->setAutoDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TOKMess::Button1Click);
    setFocusProxy(Button1);

    resize(ClientWidth, ClientHeight);
    FormCreate();
}

void TOKMess::FormCreate() {}

void TOKMess::Button1Click() { close(); }

void TOKMess::ShowOKMess(const QString& message) {
    if (const auto text = Split_OK_Message(message)) Apply(*text);
    Centre();
    show();
    // A window that had no frame before show() may have one now.
    Centre();
    raise();
    activateWindow();
    Button1->setFocus();
}

void TOKMess::Apply(const OKMessText& text) {
    Label1->setText(text.first);
    Label1->adjustSize();
    Label2->setText(text.second);
    Label2->adjustSize();
    setWindowTitle(text.title);

    // The size limits here apply to the client area; the platform adds the
    // same frame to both ends of each limit, so fixing the client size fixes
    // the outer size too.
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    resize(width(), ClientHeight);
    setFixedHeight(height());

    const OKMessLayout layout = Layout_OK_Message(Label1->width(), Label2->width());
    resize(layout.clientWidth, height());
    setFixedWidth(width());
    Label1->move(layout.label1Left, Label1Top);
    Label2->move(layout.label2Left, Label2Top);
    Button1->move(layout.buttonLeft, ButtonTop);

    setAccessibleName(text.title);
    QStringList lines;
    for (const QString& line : {text.first, text.second})
        if (!line.trimmed().isEmpty()) lines << line;
    setAccessibleDescription(lines.join(u'\n'));
}

QSize TOKMess::OuterSize() {
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QMargins seen(inner.left() - outer.left(),
                        inner.top() - outer.top(),
                        outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    if (!seen.isNull()) frame_ = seen;
    return size().grownBy(frame_);
}

void TOKMess::Centre() {
    QRect over;
    if (mainWindow_) {
        over = mainWindow_->frameGeometry();
    } else if (QScreen* s = screen()) {
        over = s->availableGeometry();
    }
    // move() places the outer frame of a window.
    move(Centre_Over(over, OuterSize()));
}

}  // namespace rdc
