#pragma once
// The worker thread: one TCP exchange per queued command. It never touches a
// widget itself; each of its window routines below is one synchronised call
// (GuiCall) of one window routine, which returns false once the window is
// closing.
#include <QThread>
#include <atomic>
#include <memory>
#include <string>

#include "core/exchange/exchange.h"

namespace rdc {

class TVaskel;
struct ClientShared;

class TEthernetClient : public QThread, private ExchangeHost {
public:
    TEthernetClient(TVaskel& window, ClientShared& shared);
    ~TEthernetClient() override;

    // Marks the thread terminated; the window has already cut its waits short.
    void terminate_worker() { terminated_.store(true); }

protected:
    void run() override;  // Execute

private:
    // Window routines, run on the GUI thread while the worker waits; those
    // of the exchange are its ExchangeHost calls.
    bool show_message(const std::string& text) override;
    bool Show_OK_Message(const std::string& text);
    bool show_target(const std::string& text) override;
    bool show_sent_count(const std::string& text) override;
    bool show_received_count(const std::string& text) override;
    bool Show_Local_IP(const std::string& text);
    bool start_connecting() override;  // the Connecting timer
    bool stop_connecting() override;
    // Queues `code` for the repeat and starts the timer.
    bool Start_Repeat_Timer(uint8_t code);
    // The reply of an accepted request into the received-data window.
    bool Show_Reply(uint8_t code, const uint8_t* reply, int32_t count);

    // Accepted replies are decoded, refusals shown in the message dialog.
    bool dispatch(uint8_t code, const uint8_t* reply, int32_t count) override;
    void bind_failed(uint8_t code, int error);
    bool bound(uint8_t code) override;
    int32_t build_request(uint8_t code, uint8_t* buf, int32_t capacity) override;

    TVaskel& w_;
    ClientShared& shared_;
    std::atomic<bool> terminated_{false};
    bool IPDialogShown = false;  // one dialog for a run of bind failures
    std::unique_ptr<uint8_t[]> ReceiveBuffer;
    std::unique_ptr<uint8_t[]> SendBuffer;
};

}  // namespace rdc
