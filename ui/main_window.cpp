#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>

#include "core/protocol/commands.h"
#include "ui/ethernet_client.h"
#include "core/protocol/password.h"
#include "core/decode/model.h"
#include "core/net/address.h"
#include "core/base/files.h"

namespace rdc {

namespace {

constexpr int kClientWidth = 543;
constexpr int kClientHeight = 402;

QFont ui_font(bool bold = false) {
    QFont f("Tahoma");
    f.setPointSize(8);
    f.setBold(bold);
    return f;
}

QLabel* label(QWidget* parent, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

QLineEdit* edit(QWidget* parent, const QString& text, const QString& accessibleName, QRect geometry) {
    auto* e = new QLineEdit(text, parent);
    e->setGeometry(geometry);
    e->setFont(ui_font());
    e->setAccessibleName(accessibleName);
    return e;
}

QGroupBox* group(QWidget* parent, const QString& caption, QRect geometry) {
    auto* g = new QGroupBox(caption, parent);
    g->setGeometry(geometry);
    g->setFont(ui_font(true));
    return g;
}

// Codes in the order the buttons are stacked: Retrieve Data, then the two
// control columns row by row.
const uint8_t kRetrieve[5] = {SEND_LEV1_DATA, SEND_LEV2_DATA, SEND_HKD_DATA, SEND_RAD_STAT, SEND_MET_DATA};
const uint8_t kControlLeft[5] = {DS_TERM_MEAS, DS_START_MEAS, DS_MOV_EL_AZ, DS_SET_FLAGS, DS_UPDATE_HKD};
const uint8_t kControlRight[5] = {DS_CLR_RET_TABLE, DS_SEL_RET, DS_TAKE_SAMP, DS_RUN_CAL, DS_UPDATE_STAT};

}  // namespace

TVaskel::TVaskel(const Timeouts& timeouts, QWidget* parent) : QWidget(parent), Gui(this), timeouts_(timeouts) {
    build_controls();
    FormCreate();
}

TVaskel::~TVaskel() { FormClose(); }

void TVaskel::build_controls() {
    setWindowTitle("Radiometer Data Client");
    setFont(ui_font());
    setFixedSize(kClientWidth, kClientHeight);
    build_left_column();
    build_right_column();
    build_commands();
    build_message_area();
    wire_keyboard();
    make_timers();
    name_controls();
}

// Object names from the names above, so tests and tools find each control
// without reaching into the window.
void TVaskel::name_controls() {
    const std::pair<QObject*, const char*> named[] = {{ServIP1, "ServIP1"},
                                                      {ServIP2, "ServIP2"},
                                                      {ServIP3, "ServIP3"},
                                                      {ServIP4, "ServIP4"},
                                                      {ServerPortNo, "ServerPortNo"},
                                                      {Clnt1IPLb, "Clnt1IPLb"},
                                                      {edUserPassword, "edUserPassword"},
                                                      {edMDFPath, "edMDFPath"},
                                                      {edElev, "edElev"},
                                                      {edAzi, "edAzi"},
                                                      {edRetFn, "edRetFn"},
                                                      {cbWait, "cbWait"},
                                                      {cbIRRCoup, "cbIRRCoup"},
                                                      {rb1P, "rb1P"},
                                                      {rb2P, "rb2P"},
                                                      {rbSKD, "rbSKD"},
                                                      {butExit, "butExit"},
                                                      {paMess, "paMess"},
                                                      {Label1, "Label1"},
                                                      {lbTarget, "lbTarget"},
                                                      {Status, "Status"},
                                                      {StatusPanels[0], "StatusPanel1"},
                                                      {StatusPanels[1], "StatusPanel2"},
                                                      {StartTimer, "StartTimer"},
                                                      {RepeatLAN, "RepeatLAN"},
                                                      {Connecting, "Connecting"}};
    for (const auto& [object, name] : named) object->setObjectName(name);
    for (int i = 0; i < 15; ++i) Buttons[i]->setObjectName(QString("Button%1").arg(i + 1));
}

// Addresses, password, calibration kind.
void TVaskel::build_left_column() {
    QGroupBox* tcp = group(this, "TCP / IP Addresses", QRect(8, 4, 262, 62));
    label(tcp, "Server  IP:", 8, 20)->setFont(ui_font());
    ServIP1 = edit(tcp, "192", "Server IP octet 1", QRect(66, 16, 30, 20));
    ServIP2 = edit(tcp, "168", "Server IP octet 2", QRect(98, 16, 30, 20));
    ServIP3 = edit(tcp, "0", "Server IP octet 3", QRect(130, 16, 30, 20));
    ServIP4 = edit(tcp, "1", "Server IP octet 4", QRect(162, 16, 30, 20));
    label(tcp, ":", 196, 19);
    ServerPortNo = edit(tcp, "7000", "Server port", QRect(204, 16, 50, 20));
    label(tcp, "Local  IP:", 8, 42)->setFont(ui_font());
    Clnt1IPLb = label(tcp, "No Active Adapter", 66, 42);
    Clnt1IPLb->setAccessibleDescription("Local IP");

    QGroupBox* pwd = group(this, "User Password", QRect(8, 68, 262, 42));
    edUserPassword = edit(pwd, "WcvFloz", "User password", QRect(8, 16, 160, 20));
    edUserPassword->setEchoMode(QLineEdit::Password);
    edUserPassword->setStyleSheet("lineedit-password-character: 42");

    rb1P = new QRadioButton("1P", this);
    rb1P->setGeometry(16, 112, 50, 18);
    rb2P = new QRadioButton("2P", this);
    rb2P->setGeometry(76, 112, 50, 18);
    rbSKD = new QRadioButton("SKD", this);
    rbSKD->setGeometry(136, 112, 60, 18);
    rb1P->setChecked(true);
}

// Pointing, flags, retrieval file.
void TVaskel::build_right_column() {
    QGroupBox* point = group(this, "Pointing Position", QRect(278, 4, 257, 62));
    label(point, "Elevation:", 8, 20)->setFont(ui_font());
    edElev = edit(point, "90.0", "Elevation", QRect(62, 16, 56, 20));
    label(point, "Azimuth:", 128, 20)->setFont(ui_font());
    edAzi = edit(point, "320.0", "Azimuth", QRect(180, 16, 56, 20));
    cbWait = new QCheckBox("Wait until finished", point);
    cbWait->setGeometry(8, 40, 200, 18);
    cbWait->setFont(ui_font());

    QGroupBox* flags = group(this, "Flags", QRect(278, 68, 96, 62));
    cbIRRCoup = new QCheckBox("IR Coupling", flags);
    cbIRRCoup->setGeometry(8, 28, 84, 18);
    cbIRRCoup->setFont(ui_font());

    QGroupBox* ret = group(this, "Retrieval Filename", QRect(378, 68, 157, 62));
    edRetFn = edit(ret, "", "Retrieval filename", QRect(8, 26, 141, 20));
}

// The command buttons across the full width, and the MDF path below them.
void TVaskel::build_commands() {
    QGroupBox* commands = group(this, "Commands", QRect(8, 132, 527, 182));
    QGroupBox* retrieve = group(commands, "Retrieve Data", QRect(8, 16, 150, 136));
    QGroupBox* control = group(commands, "Control Commands", QRect(166, 16, 353, 136));
    for (const CommandInfo& c : kCommands) {
        QWidget* box = control;
        int x = 0, y = 0;
        for (int i = 0; i < 5; ++i) {
            if (kRetrieve[i] == c.code) {
                box = retrieve;
                x = 8;
                y = 16 + 23 * i;
            }
            if (kControlLeft[i] == c.code) {
                x = 8;
                y = 16 + 23 * i;
            }
            if (kControlRight[i] == c.code) {
                x = 180;
                y = 16 + 23 * i;
            }
        }
        auto* b = new QPushButton(c.caption, box);
        b->setGeometry(x, y, box == retrieve ? 134 : 165, 22);
        b->setFont(ui_font(true));
        b->setAccessibleName(c.caption);
        const uint8_t code = c.code;
        connect(b, &QPushButton::clicked, this, [this, code] { Queue_Command(code); });
        Buttons[c.button - 1] = b;
    }
    label(commands, "MDF Path:", 8, 159)->setFont(ui_font());
    edMDFPath = edit(commands, "Ravud_Home_V87.MDF", "MDF path", QRect(70, 155, 449, 20));
}

// The message panel, the connecting target, Exit and the status bar.
void TVaskel::build_message_area() {
    paMess = new QLabel(this);
    paMess->setGeometry(8, 318, 527, 24);
    paMess->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    paMess->setAlignment(Qt::AlignCenter);
    paMess->setAutoFillBackground(true);
    QPalette pal = paMess->palette();
    pal.setColor(QPalette::Window, Qt::yellow);
    pal.setColor(QPalette::WindowText, Qt::blue);
    paMess->setPalette(pal);
    paMess->setFont(ui_font(true));
    paMess->setAccessibleDescription("Message");

    Label1 = label(this, "Connecting:", 8, 352);
    Label1->setFont(ui_font(true));
    QPalette blue = Label1->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label1->setPalette(blue);
    Label1->adjustSize();
    lbTarget = new QLabel("    ", this);
    lbTarget->setGeometry(90, 352, 300, 16);
    lbTarget->setFont(ui_font(true));
    lbTarget->setAccessibleDescription("Connecting target");

    butExit = new QPushButton("Exit", this);
    butExit->setGeometry(455, 346, 80, 26);
    butExit->setFont(ui_font(true));
    butExit->setAccessibleName("Exit");
    connect(butExit, &QPushButton::clicked, this, &QWidget::close);

    Status = new QStatusBar(this);
    Status->setGeometry(0, kClientHeight - 22, kClientWidth, 22);
    Status->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        StatusPanels[i] = new QLabel(i == 0 ? ">:" : "<:", Status);
        StatusPanels[i]->setFixedWidth(130);
        StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        StatusPanels[i]->setAccessibleDescription(i == 0 ? "Bytes sent" : "Bytes received");
        Status->addWidget(StatusPanels[i]);
    }
}

// Names for screen readers, the tab order and the edits' key handling.
void TVaskel::wire_keyboard() {
    for (QWidget* w : std::initializer_list<QWidget*>{rb1P, rb2P, rbSKD, cbWait, cbIRRCoup}) {
        w->setAccessibleName(static_cast<QAbstractButton*>(w)->text());
    }
    // Labels whose text changes at run time set no accessible name of their
    // own: a label's text is then its name, so the name follows the text.

    // Tab order: top to bottom, left to right.
    QWidget* order[] = {ServIP1,     ServIP2,     ServIP3,    ServIP4,     ServerPortNo, edUserPassword, rb1P,
                        rb2P,        rbSKD,       edElev,     edAzi,       cbWait,       cbIRRCoup,      edRetFn,
                        Buttons[0],  Buttons[1],  Buttons[2], Buttons[3],  Buttons[4],   Buttons[5],     Buttons[9],
                        Buttons[6],  Buttons[10], Buttons[7], Buttons[11], Buttons[8],   Buttons[14],    Buttons[12],
                        Buttons[13], edMDFPath,   butExit};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    for (QLineEdit* e : {ServIP1, ServIP2, ServIP3, ServIP4, ServerPortNo, edUserPassword}) e->installEventFilter(this);
    connect(edUserPassword, &QLineEdit::returnPressed, this, [this] {
        shared.PasswordCode.store(Calc_Password_Code(edUserPassword->text().toStdString()));
    });
}

void TVaskel::make_timers() {
    StartTimer = new QTimer(this);
    StartTimer->setInterval(timeouts_.startMs);
    StartTimer->setSingleShot(true);
    connect(StartTimer, &QTimer::timeout, this, &TVaskel::StartTimerTimer);
    RepeatLAN = new QTimer(this);
    RepeatLAN->setInterval(timeouts_.repeatMs);
    RepeatLAN->setSingleShot(true);
    connect(RepeatLAN, &QTimer::timeout, this, &TVaskel::RepeatLANTimer);
    Connecting = new QTimer(this);
    Connecting->setInterval(timeouts_.animationMs);
    connect(Connecting, &QTimer::timeout, this, &TVaskel::ConnectingTimer);
}

void TVaskel::FormCreate() {
    AppDir = QDir::currentPath().toStdString() + "/";
    QDir().mkdir(QString::fromStdString(AppDir + "LOG"));
    // The network report goes where the error log goes: that LOG directory
    // (upper-cased on Windows), or, where a normal user cannot write there,
    // the user's own folder, so the report is not lost at every start.
    LogDir = FileAccess.error_log_dir();
    shared.ServerPort.store(server_port_from_text("7000"));
    shared.ServerIPAddress.store(String_To_IP("192.168.0.1"));
    shared.PasswordCode.store(Calc_Password_Code(kDefaultPassword));
    StartTimer->start();
}

void TVaskel::StartTimerTimer() {
    StartTimer->stop();
    show_local_ip(Get_Current_IP_Settings(true));
    Client = std::make_unique<TEthernetClient>(*this, shared);
    // Named before it starts, so the system thread carries the name.
    Client->setObjectName("TCP_IP_Client_Thread");
    Client->start();
}

std::string TVaskel::Get_Current_IP_Settings(bool writeLog) {
    if (services_.discover) return services_.discover(writeLog);
    DiscoveryEnv env;
    env.source = services_.netInfo;
    rdc::Get_Current_IP_Settings(Adapters, shared.LocalIPAddress, LogDir, writeLog, env);
    return Show_Local_IP(Adapters, shared.LocalIPAddress.load());
}

void TVaskel::show_local_ip(const std::string& text) {
    if (text.empty()) return;
    Clnt1IPLb->setText(QString::fromStdString(text));
    Clnt1IPLb->adjustSize();
}

bool TVaskel::worker_running() const { return Client && Client->isRunning(); }

void TVaskel::RepeatLANTimer() {
    RepeatLAN->stop();
    if (services_.closeOkMessage) services_.closeOkMessage();
    for (const uint8_t code : shared.repeats.take()) Queue_Command(code);
}

void TVaskel::ConnectingTimer() {
    const int32_t n = shared.ConnectCounter.fetch_add(1) + 1;
    set_message(" " + QString(n % 20, QChar('>')));
}

void TVaskel::set_message(const QString& text) {
    paMess->setText(text);
    emit messageShown(text);
}

void TVaskel::show_target(const QString& text) { lbTarget->setText(text); }
void TVaskel::show_sent_count(const QString& text) { StatusPanels[0]->setText(text); }
void TVaskel::show_received_count(const QString& text) { StatusPanels[1]->setText(text); }

void TVaskel::show_ok_message(const QString& text) {
    if (services_.showOkMessage) services_.showOkMessage(text);
}

void TVaskel::start_connecting() {
    shared.ConnectCounter.store(0);
    Connecting->start();
}
void TVaskel::stop_connecting() { Connecting->stop(); }

void TVaskel::start_repeat_timer() {
    // Starting a running QTimer would restart its interval.
    if (!RepeatLAN->isActive()) RepeatLAN->start();
}

void TVaskel::show_reply(uint8_t code, const uint8_t* reply, int32_t count) {
    if (!services_.replyView) return;
    DecodeContext ctx;
    ctx.waitUntilFinished = cbWait->isChecked();
    ctx.irrCouplingFlag = shared.IRRCouplingFlag.load();
    // One walk gives the listing and the values.
    const DecodedReply model = decode_model(code, reply, count, ctx, services_.replyView);
    if (services_.replyDecoded) services_.replyDecoded(model, std::vector<uint8_t>(reply, reply + count));
}

void TVaskel::Queue_Command(uint8_t code) {
    if (closing_) return;
    bool wake = false;
    shared.queue.Queue_Command(code, &wake);
    if (wake) shared.WorkEvent.signal();
}

void TVaskel::Update_Server_IP() {
    shared.ServerIPAddress.store(server_ip_from_octets(ServIP1->text().toStdString(),
                                                       ServIP2->text().toStdString(),
                                                       ServIP3->text().toStdString(),
                                                       ServIP4->text().toStdString()));
}

void TVaskel::Update_Server_Port() {
    shared.ServerPort.store(server_port_from_text(ServerPortNo->text().toStdString()));
}

RequestFields TVaskel::read_fields() const {
    RequestFields f;
    f.mdfPath = edMDFPath->text().toStdString();
    f.retrievalFile = edRetFn->text().toStdString();
    f.elevation = edElev->text().toStdString();
    f.azimuth = edAzi->text().toStdString();
    f.waitUntilFinished = cbWait->isChecked();
    f.irCoupling = cbIRRCoup->isChecked();
    f.cal1P = rb1P->isChecked();
    f.cal2P = rb2P->isChecked();
    f.calSKD = rbSKD->isChecked();
    return f;
}

bool TVaskel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // Only focus moving to another control of this window applies a
        // half-typed value; another window or a dialog taking it does not.
        const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
        if (why == Qt::ActiveWindowFocusReason || why == Qt::PopupFocusReason) {
            // left as typed
        } else if (watched == edUserPassword)
            shared.PasswordCode.store(Calc_Password_Code(edUserPassword->text().toStdString()));
        else if (watched == ServerPortNo)
            Update_Server_Port();
        else
            Update_Server_IP();
    } else if (event->type() == QEvent::KeyRelease && watched != edUserPassword) {
        const auto* key = static_cast<QKeyEvent*>(event);
        int vk = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            vk = kKeyEnter;
        else if (key->key() == Qt::Key_Backspace)
            vk = kKeyBackspace;
        else if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9)
            vk = '0' + (key->key() - Qt::Key_0);
        auto* e = static_cast<QLineEdit*>(watched);
        const bool port = e == ServerPortNo;
        if (address_key_triggers(vk, int(e->text().size()), port ? 4 : 3)) {
            if (port) {
                Update_Server_Port();
            } else {
                Update_Server_IP();
                QLineEdit* next = e == ServIP1   ? ServIP2
                                  : e == ServIP2 ? ServIP3
                                  : e == ServIP3 ? ServIP4
                                                 : ServerPortNo;
                next->setFocus();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TVaskel::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    emit closed();
}

void TVaskel::FormClose() {
    if (closing_) return;
    closing_ = true;
    // Nothing of the worker runs on the GUI thread from here on, and every
    // wait it may be in ends now.
    Gui.shut();
    shared.Cancel.cancel();
    shared.WorkEvent.close();
    StartTimer->stop();
    RepeatLAN->stop();
    Connecting->stop();
    if (Client) {
        Client->terminate_worker();
        // The buffers go with the worker, once it can no longer touch them.
        // When the window is closed from inside a worker routine (a decoder,
        // say) that routine still reads them: the destructor frees them.
        if (!Client->wait(5000))
            (void)Client.release();
        else if (!Gui.in_call())
            Client.reset();
    }
}

}  // namespace rdc
