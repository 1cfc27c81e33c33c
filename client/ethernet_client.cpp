#include "client/ethernet_client.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimer>
#include <fmt/printf.h>

#include "protocol/commands.h"
#include "client/request.h"
#include "client/vaskel.h"
#include "decode/decoders.h"
#include "net/address.h"

namespace rdc {

TEthernetClient::TEthernetClient(TVaskel& window) : w_(window) {}

TEthernetClient::~TEthernetClient() = default;

bool TEthernetClient::Show_Message() {
    return w_.Gui.run([this, text = Message] { w_.set_message(QString::fromStdString(text)); });
}
bool TEthernetClient::Show_OK_Message() {
    return w_.Gui.run([this, text = Message] {
        if (w_.services().showOkMessage) w_.services().showOkMessage(QString::fromStdString(text));
    });
}
bool TEthernetClient::Start_Repeat_Timer(uint8_t code) {
    w_.Repeats.add(code);
    return w_.Gui.run([this] {
        // Starting a running QTimer would restart its interval.
        if (!w_.RepeatLAN->isActive()) w_.RepeatLAN->start();
    });
}
bool TEthernetClient::Show_Target() {
    return w_.Gui.run([this, text = Message] { w_.lbTarget->setText(QString::fromStdString(text)); });
}
bool TEthernetClient::Start_Connecting_Timer() {
    return w_.Gui.run([this] { w_.Connecting->start(); });
}
bool TEthernetClient::Stop_Connecting_Timer() {
    return w_.Gui.run([this] { w_.Connecting->stop(); });
}
bool TEthernetClient::Show_Sent_Count() {
    return w_.Gui.run([this, text = Message] { w_.StatusPanels[0]->setText(QString::fromStdString(text)); });
}
bool TEthernetClient::Show_Received_Count() {
    return w_.Gui.run([this, text = Message] { w_.StatusPanels[1]->setText(QString::fromStdString(text)); });
}

bool TEthernetClient::show_message(const std::string& text) {
    Message = text;
    return Show_Message();
}
bool TEthernetClient::show_target(const std::string& text) {
    Message = text;
    return Show_Target();
}
bool TEthernetClient::start_connecting() {
    w_.ConnectCounter.store(0);
    return Start_Connecting_Timer();
}
bool TEthernetClient::stop_connecting() { return Stop_Connecting_Timer(); }
bool TEthernetClient::show_sent_count(const std::string& text) {
    Message = text;
    return Show_Sent_Count();
}
bool TEthernetClient::show_received_count(const std::string& text) {
    Message = text;
    return Show_Received_Count();
}
bool TEthernetClient::bound(uint8_t) {
    IPDialogShown = false;
    return !terminated_.load();
}

int32_t TEthernetClient::build_request(uint8_t code, uint8_t* buf, int32_t capacity) {
    RequestFields fields;
    if (!w_.Gui.run([&] { fields = w_.read_fields(); })) return -1;
    uint8_t flag = IRRCouplingFlag.load();
    const int32_t n = Build_Request_Frame(code, w_.PasswordCode.load(), fields, buf, capacity, &flag);
    if (code == DS_SET_FLAGS) IRRCouplingFlag.store(flag);
    return n;
}

bool TEthernetClient::dispatch(uint8_t code, const uint8_t*, int32_t count) {
    ReceivedCount.store(count);
    bool closing = false;
    Dispatch_Reply(code, &closing);
    return !closing;
}

void TEthernetClient::Dispatch_Reply(uint8_t code, bool* closing) {
    const uint8_t replyCode = ReceiveBuffer[0];
    if (replyCode == code) {
        if (!command_by_code(code)) return;
        *closing = !w_.Gui.run([this, code] { decode(code); });
        return;
    }
    Message = replyCode == kReplyBadPassword ? "User password is not correct!| |Failed"
                                             : "Command does not exist!| |Failed";
    *closing = !Show_OK_Message();
}

// GUI thread, while the worker waits: the buffer and count are stable.
void TEthernetClient::decode(uint8_t code) {
    switch (code) {
    case SEND_LEV1_DATA: Decode_Lev1_Data(); break;
    case SEND_LEV2_DATA: Decode_Lev2_Data(); break;
    case SEND_HKD_DATA: Decode_HKD_Data(); break;
    case SEND_RAD_STAT: Decode_Rad_Status(); break;
    case SEND_MET_DATA: Decode_Met_Data(); break;
    case DS_TERM_MEAS: Decode_Term_Meas(); break;
    case DS_START_MEAS: Decode_Start_Meas(); break;
    case DS_SET_FLAGS: Decode_Set_Flags(); break;
    case DS_MOV_EL_AZ: Decode_Mov_El_Az(); break;
    case DS_TAKE_SAMP: Decode_Take_Samp(); break;
    case DS_CLR_RET_TABLE: Decode_Clr_Ret_Table(); break;
    case DS_SEL_RET: Decode_Sel_Ret(); break;
    case DS_RUN_CAL: Decode_Run_Cal(); break;
    case DS_UPDATE_STAT: Decode_Update_Stat(); break;
    case DS_UPDATE_HKD: Decode_Update_HKD(); break;
    default: break;
    }
}

namespace {
void run_decoder(TVaskel& w, DecoderFn fn, const uint8_t* reply, int32_t count, uint8_t irrFlag) {
    LineSink* view = w.services().replyView;
    if (!view || !fn) return;
    DecodeContext ctx;
    ctx.waitUntilFinished = w.cbWait->isChecked();
    ctx.irrCouplingFlag = irrFlag;
    fn(reply, count, ctx, *view);
}
} // namespace

#define RDC_DECODER(member, fn)                                                                     \
    void TEthernetClient::member() {                                                                \
        run_decoder(w_, fn, ReceiveBuffer.get(), ReceivedCount.load(), IRRCouplingFlag.load());     \
    }
RDC_DECODER(Decode_Lev1_Data, rdc::Decode_Lev1_Data)
RDC_DECODER(Decode_Lev2_Data, rdc::Decode_Lev2_Data)
RDC_DECODER(Decode_HKD_Data, rdc::Decode_HKD_Data)
RDC_DECODER(Decode_Rad_Status, rdc::Decode_Rad_Status)
RDC_DECODER(Decode_Met_Data, rdc::Decode_Met_Data)
RDC_DECODER(Decode_Term_Meas, Decode_Control_Reply)
RDC_DECODER(Decode_Start_Meas, Decode_Control_Reply)
RDC_DECODER(Decode_Set_Flags, Decode_Control_Reply)
RDC_DECODER(Decode_Mov_El_Az, Decode_Control_Reply)
RDC_DECODER(Decode_Take_Samp, Decode_Control_Reply)
RDC_DECODER(Decode_Clr_Ret_Table, Decode_Control_Reply)
RDC_DECODER(Decode_Sel_Ret, Decode_Control_Reply)
RDC_DECODER(Decode_Run_Cal, Decode_Control_Reply)
RDC_DECODER(Decode_Update_Stat, Decode_Control_Reply)
RDC_DECODER(Decode_Update_HKD, Decode_Control_Reply)
#undef RDC_DECODER

void TEthernetClient::bind_failed(uint8_t code, int error, bool* ipDialogShown) {
    const uint32_t local = w_.LocalIPAddress.load();
    const std::string text = bind_failure_text(error, local);
    Message = text.empty() ? " " : text;
    w_.queue.remove_head();
    if (error == plat::WSAEADDRNOTAVAIL && !*ipDialogShown) {
        // First failure of a run: say what happens next instead.
        Message = "Local address lost: searching the network adapters...";
    }
    if (!Show_Message()) return;
    if (error != plat::WSAEADDRNOTAVAIL) return;
    if (!*ipDialogShown) {
        HostIPText = IP_To_String(local);
        Message = fmt::sprintf("Host IP: %s not available|for communication with Radiometer!|No IP", HostIPText);
        if (!Show_OK_Message()) return;
        *ipDialogShown = true;
    }
    // Discovery runs on the GUI thread only before this worker starts, so the
    // table is ours here. The label shows the address connections use: a new
    // one when the adapters gave one; with no adapter the old one is kept,
    // and so is the label.
    const std::string label = w_.Get_Current_IP_Settings(true);
    if (w_.LocalIPAddress.load() != local && !w_.Gui.run([this, label] { w_.show_local_ip(label); })) return;
    if (!w_.Cancel.sleep_ms(w_.timeouts().rediscoveryPauseMs)) return;
    Start_Repeat_Timer(code);
}

void TEthernetClient::run() {
    ReceiveBuffer.reset(new uint8_t[size_t(BufferSize)]());
    SendBuffer.reset(new uint8_t[size_t(BufferSize)]());
    const ExchangeBuffers bufs{SendBuffer.get(), ReceiveBuffer.get(), BufferSize};

    while (!terminated_.load()) {
        if (!w_.WorkEvent.wait()) return;
        bool more = true;
        while (more && !terminated_.load()) {
            if (w_.queue.empty()) {
                more = w_.queue.finish_cycle();
                continue;
            }
            const uint8_t code = w_.queue.head();
            w_.CurrentCommand.store(code);
            Endpoints ends;
            ends.local = w_.LocalIPAddress.load();
            ends.server = w_.ServerIPAddress.load();
            ends.port = w_.ServerPort.load();
            const ExchangeResult r = run_exchange(code, ends, w_.timeouts(), bufs, *this, w_.Cancel);
            switch (r.outcome) {
            case ExchangeOutcome::Closing: return;
            case ExchangeOutcome::NoSocket:
                // The command stays at the head; the next press sets it going.
                show_message("No socket could be created!");
                w_.queue.go_idle();
                more = false;
                continue;
            case ExchangeOutcome::BindFailed:
                bind_failed(code, r.error, &IPDialogShown);
                break;
            case ExchangeOutcome::ConnectFailed:
                w_.queue.remove_head();
                Start_Repeat_Timer(code);
                break;
            case ExchangeOutcome::NoReply:
                ReceivedCount.store(r.received);
                w_.queue.remove_head();
                w_.Repeats.drop(code);
                break;
            case ExchangeOutcome::Replied:
                w_.queue.remove_head();
                w_.Repeats.drop(code);
                break;
            }
            if (terminated_.load() || w_.Gui.is_shut()) return;
            more = w_.queue.finish_cycle();
        }
    }
}

} // namespace rdc
