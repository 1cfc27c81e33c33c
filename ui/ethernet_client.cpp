#include "ui/ethernet_client.h"

#include <QString>
#include <fmt/printf.h>

#include "core/exchange/request.h"
#include "ui/client_shared.h"
#include "ui/main_window.h"
#include "core/net/address.h"
#include "core/protocol/commands.h"

namespace rdc {

TEthernetClient::TEthernetClient(TVaskel& window, ClientShared& shared) : w_(window), shared_(shared) {}

TEthernetClient::~TEthernetClient() = default;

namespace {
QString q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

bool TEthernetClient::show_message(const std::string& text) {
    return w_.Gui.run([this, text] { w_.set_message(q(text)); });
}
bool TEthernetClient::Show_OK_Message(const std::string& text) {
    return w_.Gui.run([this, text] { w_.show_ok_message(q(text)); });
}
bool TEthernetClient::show_target(const std::string& text) {
    return w_.Gui.run([this, text] { w_.show_target(q(text)); });
}
bool TEthernetClient::show_sent_count(const std::string& text) {
    return w_.Gui.run([this, text] { w_.show_sent_count(q(text)); });
}
bool TEthernetClient::show_received_count(const std::string& text) {
    return w_.Gui.run([this, text] { w_.show_received_count(q(text)); });
}
bool TEthernetClient::Show_Local_IP(const std::string& text) {
    return w_.Gui.run([this, text] { w_.show_local_ip(text); });
}
bool TEthernetClient::start_connecting() {
    return w_.Gui.run([this] { w_.start_connecting(); });
}
bool TEthernetClient::stop_connecting() {
    return w_.Gui.run([this] { w_.stop_connecting(); });
}
bool TEthernetClient::Start_Repeat_Timer(uint8_t code) {
    shared_.repeats.add(code);
    return w_.Gui.run([this] { w_.start_repeat_timer(); });
}
// The worker waits while the window decodes, so the reply stays put.
bool TEthernetClient::Show_Reply(uint8_t code, const uint8_t* reply, int32_t count) {
    return w_.Gui.run([this, code, reply, count] { w_.show_reply(code, reply, count); });
}

bool TEthernetClient::dispatch(uint8_t code, const uint8_t* reply, int32_t count) {
    const ReplyVerdict verdict = reply_verdict(code, reply[0]);
    if (verdict == ReplyVerdict::Accepted) return Show_Reply(code, reply, count);
    return Show_OK_Message(std::string(refusal_text(verdict)) + "| |Failed");
}

bool TEthernetClient::bound(uint8_t) {
    IPDialogShown = false;
    return !terminated_.load();
}

int32_t TEthernetClient::build_request(uint8_t code, uint8_t* buf, int32_t capacity) {
    RequestFields fields;
    if (!w_.Gui.run([&] { fields = w_.read_fields(); })) return -1;
    uint8_t flag = shared_.IRRCouplingFlag.load();
    const int32_t n = Build_Request_Frame(code, shared_.PasswordCode.load(), fields, buf, capacity, &flag);
    if (code == DS_SET_FLAGS) shared_.IRRCouplingFlag.store(flag);
    return n;
}

void TEthernetClient::bind_failed(uint8_t code, int error) {
    const uint32_t local = shared_.LocalIPAddress.load();
    shared_.queue.remove_head();
    const bool lost = error == plat::WSAEADDRNOTAVAIL;
    std::string text = bind_failure_text(error, local);
    // The first loss of a run says what happens next instead.
    if (lost && !IPDialogShown) text = "Local address lost: searching the network adapters...";
    if (!show_message(text.empty() ? " " : text)) return;
    if (!lost) return;
    if (!IPDialogShown) {
        if (!Show_OK_Message(fmt::sprintf("Host IP: %s not available|for communication with Radiometer!|No IP",
                                          IP_To_String(local))))
            return;
        IPDialogShown = true;
    }
    // Discovery runs on the GUI thread only before this worker starts, so the
    // table is ours here. The label shows the address connections use: a new
    // one when the adapters gave one; with no adapter the old one is kept,
    // and so is the label.
    const std::string label = w_.Get_Current_IP_Settings(true);
    if (shared_.LocalIPAddress.load() != local && !Show_Local_IP(label)) return;
    if (!shared_.Cancel.sleep_ms(w_.timeouts().rediscoveryPauseMs)) return;
    Start_Repeat_Timer(code);
}

void TEthernetClient::run() {
    ReceiveBuffer.reset(new uint8_t[size_t(kBufferSize)]());
    SendBuffer.reset(new uint8_t[size_t(kBufferSize)]());
    const ExchangeBuffers bufs{SendBuffer.get(), ReceiveBuffer.get(), kBufferSize};
    CommandQueue& queue = shared_.queue;

    while (!terminated_.load()) {
        if (!shared_.WorkEvent.wait()) return;
        bool more = true;
        while (more && !terminated_.load()) {
            if (queue.empty()) {
                more = queue.finish_cycle();
                continue;
            }
            const uint8_t code = queue.head();
            shared_.CurrentCommand.store(code);
            Endpoints ends;
            ends.local = shared_.LocalIPAddress.load();
            ends.server = shared_.ServerIPAddress.load();
            ends.port = shared_.ServerPort.load();
            const ExchangeResult r = run_exchange(code, ends, w_.timeouts(), bufs, *this, shared_.Cancel);
            switch (r.outcome) {
            case ExchangeOutcome::Closing: return;
            case ExchangeOutcome::NoSocket:
                // The command stays at the head; the next press sets it going.
                show_message("No socket could be created!");
                queue.go_idle();
                more = false;
                continue;
            case ExchangeOutcome::BindFailed: bind_failed(code, r.error); break;
            case ExchangeOutcome::ConnectFailed:
                queue.remove_head();
                Start_Repeat_Timer(code);
                break;
            case ExchangeOutcome::NoReply:
            case ExchangeOutcome::Replied:
                queue.remove_head();
                shared_.repeats.drop(code);
                break;
            }
            if (terminated_.load() || w_.Gui.is_shut()) return;
            more = queue.finish_cycle();
        }
    }
}

}  // namespace rdc
