#pragma once
// A main window with short time-outs and stand-ins for the reply window and
// the message dialog, pointed at a loopback peer.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "protocol/commands.h"
#include "client/vaskel.h"
#include "std/sink.h"
#include "support/peer.h"

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace rdc::test {

inline Timeouts short_timeouts() {
    Timeouts t;
    t.connectMs = 400;
    t.ioMs = 1000;
    t.preSendMs = 5;
    t.rediscoveryPauseMs = 50;
    t.repeatMs = 300;
    t.animationMs = 20;
    t.startMs = 0;
    return t;
}

struct Harness {
    VectorSink view;
    QStringList messages;    // every text of the message panel, in order
    QStringList dialogs;     // every message-dialog text
    int dialogCloses = 0;
    std::unique_ptr<TVaskel> w;

    explicit Harness(const Timeouts& t = short_timeouts()) {
        w = std::make_unique<TVaskel>(t);
        WindowServices s;
        s.replyView = &view;
        s.showOkMessage = [this](const QString& m) { dialogs << m; };
        s.closeOkMessage = [this] { ++dialogCloses; };
        w->set_services(s);
        QObject::connect(w.get(), &TVaskel::messageShown, [this](const QString& m) { messages << m; });
        w->show();
        [[maybe_unused]] bool up = QTest::qWaitFor([&] { return w->worker_running(); }, 2000);
    }
    void point_at(const char* ip, uint16_t port) {
        const QStringList o = QString(ip).split('.');
        w->ServIP1->setText(o[0]);
        w->ServIP2->setText(o[1]);
        w->ServIP3->setText(o[2]);
        w->ServIP4->setText(o[3]);
        w->ServerPortNo->setText(QString::number(port));
        w->Update_Server_IP();
        w->Update_Server_Port();
    }
    QPushButton* button(uint8_t code) { return w->Buttons[command_by_code(code)->button - 1]; }
    void press(uint8_t code) { button(code)->click(); }
    bool idle() const { return w->shared.queue.empty() && w->shared.queue.worker_idle(); }
    // Runs the event loop until the worker is idle with an empty queue.
    bool wait_idle(int ms = 5000) {
        return QTest::qWaitFor([&] { return idle(); }, ms);
    }
    QString panel() const { return w->paMess->text(); }
    QString sent() const { return w->StatusPanels[0]->text(); }
    QString received() const { return w->StatusPanels[1]->text(); }
};

} // namespace rdc::test
