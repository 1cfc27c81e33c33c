#pragma once
// A main window with short time-outs and stand-ins for the reply window and
// the message dialog, pointed at a loopback peer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "core/protocol/commands.h"
#include "ui/main_window.h"
#include "core/base/sink.h"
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

// The main window's controls, found by their object names (the names of the
// first program's controls).
struct Controls {
    explicit Controls(QWidget& w) : w_(w) {
        for (int i = 0; i < 15; ++i) Buttons[i] = get<QPushButton>(("Button" + std::to_string(i + 1)).c_str());
        StatusPanels[0] = get<QLabel>("StatusPanel1");
        StatusPanels[1] = get<QLabel>("StatusPanel2");
    }
    template <class T>
    T* get(const char* name) const {
        T* c = w_.findChild<T*>(name);
        EXPECT_NE(c, nullptr) << "no control named " << name;
        return c;
    }

private:
    QWidget& w_;

public:
    QLineEdit *ServIP1 = get<QLineEdit>("ServIP1"), *ServIP2 = get<QLineEdit>("ServIP2"),
              *ServIP3 = get<QLineEdit>("ServIP3"), *ServIP4 = get<QLineEdit>("ServIP4"),
              *ServerPortNo = get<QLineEdit>("ServerPortNo"), *edUserPassword = get<QLineEdit>("edUserPassword"),
              *edMDFPath = get<QLineEdit>("edMDFPath"), *edElev = get<QLineEdit>("edElev"),
              *edAzi = get<QLineEdit>("edAzi"), *edRetFn = get<QLineEdit>("edRetFn");
    QLabel *Clnt1IPLb = get<QLabel>("Clnt1IPLb"), *paMess = get<QLabel>("paMess"), *Label1 = get<QLabel>("Label1"),
           *lbTarget = get<QLabel>("lbTarget");
    QCheckBox *cbWait = get<QCheckBox>("cbWait"), *cbIRRCoup = get<QCheckBox>("cbIRRCoup");
    QRadioButton *rb1P = get<QRadioButton>("rb1P"), *rb2P = get<QRadioButton>("rb2P"),
                 *rbSKD = get<QRadioButton>("rbSKD");
    QPushButton* butExit = get<QPushButton>("butExit");
    QTimer *StartTimer = get<QTimer>("StartTimer"), *RepeatLAN = get<QTimer>("RepeatLAN"),
           *Connecting = get<QTimer>("Connecting");
    QPushButton* Buttons[15];
    QLabel* StatusPanels[2];
};

struct Harness {
    VectorSink view;
    QStringList messages;  // every text of the message panel, in order
    QStringList dialogs;   // every message-dialog text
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
    // A control of the window by its object name; the test fails where
    // there is none.
    template <class T>
    T* child(const char* name) const {
        T* c = w->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << "no control named " << name;
        return c;
    }
    void point_at(const char* ip, uint16_t port) {
        const QStringList o = QString(ip).split('.');
        for (int i = 0; i < 4; ++i) child<QLineEdit>(("ServIP" + std::to_string(i + 1)).c_str())->setText(o[i]);
        child<QLineEdit>("ServerPortNo")->setText(QString::number(port));
        w->Update_Server_IP();
        w->Update_Server_Port();
    }
    QPushButton* button(uint8_t code) {
        return child<QPushButton>(("Button" + std::to_string(command_by_code(code)->button)).c_str());
    }
    void press(uint8_t code) { button(code)->click(); }
    bool idle() const { return w->shared.queue.empty() && w->shared.queue.worker_idle(); }
    // Runs the event loop until the worker is idle with an empty queue.
    bool wait_idle(int ms = 5000) {
        return QTest::qWaitFor([&] { return idle(); }, ms);
    }
    QString panel() const { return child<QLabel>("paMess")->text(); }
    QString sent() const { return child<QLabel>("StatusPanel1")->text(); }
    QString received() const { return child<QLabel>("StatusPanel2")->text(); }
};

}  // namespace rdc::test
