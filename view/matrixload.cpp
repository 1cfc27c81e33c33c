#include "view/matrixload.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>
#include <QResizeEvent>

namespace rdc {

namespace {

// Designed geometry: the view keeps its distance to all four window edges.
constexpr int kLeft = 329, kTop = 288, kWidth = 518, kHeight = 547;
constexpr int kEditorLeft = 9, kEditorTop = 8, kEditorWidth = 500, kEditorHeight = 531;
constexpr int kRightGap = kWidth - kEditorLeft - kEditorWidth;
constexpr int kBottomGap = kHeight - kEditorTop - kEditorHeight;

QFont fixed_pitch_font() {
    QFont f("Lucida Console");
    f.setPixelSize(11);
    f.setStyleHint(QFont::Monospace, QFont::PreferMatch);
    f.setFixedPitch(true);
    if (!QFontInfo(f).fixedPitch()) {
        // Without that face, the system's fixed-pitch font keeps columns aligned.
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(11);
    }
    return f;
}

} // namespace

TMatrixFile::TMatrixFile(QWidget* parent) : QWidget(parent, Qt::Window), sink_(*this) {
    setObjectName("MatrixFile");
    setWindowTitle("Received Server Data");
    QFont windowFont("MS Sans Serif");
    windowFont.setPixelSize(11);
    setFont(windowFont);
    setGeometry(kLeft, kTop, kWidth, kHeight);
    setMinimumSize(450, 300);
    // Closing only hides the window; it must not keep the program alive once
    // the main window has gone.
    setAttribute(Qt::WA_QuitOnClose, false);

    MatrixEditor = new QPlainTextEdit(this);
    MatrixEditor->setObjectName("MatrixEditor");
    MatrixEditor->setAccessibleName("Received server data");
    MatrixEditor->setGeometry(kEditorLeft, kEditorTop, kEditorWidth, kEditorHeight);
    MatrixEditor->setFrameStyle(QFrame::Panel | QFrame::Plain);
    MatrixEditor->setLineWidth(2);
    MatrixEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MatrixEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MatrixEditor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MatrixEditor->setReadOnly(false);
    MatrixEditor->setFont(fixed_pitch_font());
    QPalette pal = MatrixEditor->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    pal.setColor(QPalette::Text, Qt::black);
    MatrixEditor->setPalette(pal);
    MatrixEditor->setUndoRedoEnabled(false);
}

void TMatrixFile::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    MatrixEditor->setGeometry(kEditorLeft, kEditorTop, width() - kEditorLeft - kRightGap,
                              height() - kEditorTop - kBottomGap);
}

void MatrixSink::clear() {
    pending_.clear();
    hasPending_ = false;
    cleared_ = true;
}

void MatrixSink::add_line(const std::string& utf8) {
    if (hasPending_) pending_ += QChar('\n');
    pending_ += QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    hasPending_ = true;
}

void MatrixSink::show() {
    QPlainTextEdit* view = window_.MatrixEditor;
    if (cleared_) {
        view->setPlainText(pending_);
    } else if (hasPending_) {
        view->appendPlainText(pending_);
    }
    pending_.clear();
    hasPending_ = false;
    cleared_ = false;
    // Shown if hidden; brought to the front if it was already visible.
    const bool wasVisible = window_.isVisible();
    window_.show();
    if (wasVisible) window_.raise();
}

} // namespace rdc
