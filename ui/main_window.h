#pragma once
// The main window: server address and port, password, command buttons and
// fields, the message panel and status bar. It owns what it shares with its
// worker (ClientShared) and runs the three timers; the worker reaches the
// widgets only through the window routines below, on the GUI thread.
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/exchange/exchange.h"
#include "ui/gui_call.h"
#include "core/exchange/request.h"
#include "ui/client_shared.h"
#include "core/decode/model.h"
#include "core/net/discovery.h"
#include "core/base/sink.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;

namespace rdc {

class TEthernetClient;

// What the window works with besides its own controls; the program entry
// wires the real windows, tests their stand-ins.
struct WindowServices {
    LineSink* replyView = nullptr;  // "Received Server Data"
    // Told each accepted reply as values, with its bytes, after its text
    // went to replyView (plots, saving).
    std::function<void(const DecodedReply&, const std::vector<uint8_t>& raw)> replyDecoded;
    std::function<void(const QString&)> showOkMessage;  // stay-on-top dialog
    std::function<void()> closeOkMessage;
    // Stands in for the local network discovery (tests): called where the
    // discovery would run; returns the local address label's text.
    std::function<std::string(bool writeLog)> discover;
    // Where the discovery asks about adapters (null: this machine).
    plat::NetInfoSource* netInfo = nullptr;
};

class TVaskel : public QWidget {
    Q_OBJECT
public:
    explicit TVaskel(const Timeouts& timeouts = Timeouts(), QWidget* parent = nullptr);
    ~TVaskel() override;

    void set_services(WindowServices services) { services_ = std::move(services); }
    const WindowServices& services() const { return services_; }
    const Timeouts& timeouts() const { return timeouts_; }

    void Queue_Command(uint8_t code);
    // Runs the local network discovery (GUI thread at start, worker after the
    // local address was lost); returns the local address label's text.
    std::string Get_Current_IP_Settings(bool writeLog);
    void Update_Server_IP();
    void Update_Server_Port();
    bool worker_running() const;

    // Window routines the worker runs through Gui (GUI thread).
    RequestFields read_fields() const;      // field values for a request, read now
    void set_message(const QString& text);  // every text of the message panel
    void show_target(const QString& text);
    void show_sent_count(const QString& text);
    void show_received_count(const QString& text);
    void show_local_ip(const std::string& text);  // empty: left as it is
    void show_ok_message(const QString& text);
    void start_connecting();
    void stop_connecting();
    void start_repeat_timer();
    void show_reply(uint8_t code, const uint8_t* reply, int32_t count);

    ClientShared shared;
    GuiCall Gui;

    std::string AppDir, LogDir;
    AdapterTable Adapters;  // written by one discovery at a time

signals:
    void closed();
    void messageShown(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Controls and timers; tests find them by these names as object names.
    QLineEdit *ServIP1, *ServIP2, *ServIP3, *ServIP4, *ServerPortNo;
    QLabel* Clnt1IPLb;
    QLineEdit* edUserPassword;
    QPushButton* Buttons[15];  // Button1 .. Button15
    QLineEdit *edMDFPath, *edElev, *edAzi, *edRetFn;
    QCheckBox *cbWait, *cbIRRCoup;
    QRadioButton *rb1P, *rb2P, *rbSKD;
    QPushButton* butExit;
    QLabel* paMess;
    QLabel *Label1, *lbTarget;
    QStatusBar* Status;
    QLabel* StatusPanels[2];
    QTimer *StartTimer, *RepeatLAN, *Connecting;

    void FormCreate();
    void name_controls();
    void StartTimerTimer();
    void RepeatLANTimer();
    void ConnectingTimer();
    void build_controls();
    void build_left_column();
    void build_right_column();
    void build_commands();
    void build_message_area();
    void wire_keyboard();
    void make_timers();
    void FormClose();

    Timeouts timeouts_;
    WindowServices services_;
    std::unique_ptr<TEthernetClient> Client;
    bool closing_ = false;
};

}  // namespace rdc
