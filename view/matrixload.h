#pragma once
// The "Received Server Data" window: one plain-text view that shows the text
// of the last decoded reply.
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include "std/sink.h"

namespace rdc {

class TMatrixFile;

// Lets the decoders write into the window. Lines are collected and handed to
// the view in one piece when the decoder shows the window: one layout pass
// per reply instead of one per line, with the same text on screen.
class MatrixSink : public LineSink {
public:
    explicit MatrixSink(TMatrixFile& window) : window_(window) {}
    void clear() override;
    void add_line(const std::string& utf8) override;
    void show() override;

private:
    TMatrixFile& window_;
    QString pending_;
    bool hasPending_ = false;
    bool cleared_ = false;
};

class TMatrixFile : public QWidget {
    Q_OBJECT
public:
    explicit TMatrixFile(QWidget* parent = nullptr);

    // The sink the decoders write into; lives as long as the window.
    LineSink& sink() { return sink_; }

    QPlainTextEdit* MatrixEditor;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    MatrixSink sink_;
};

} // namespace rdc
