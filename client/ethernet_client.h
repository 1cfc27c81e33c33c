#pragma once
// The worker thread: one TCP exchange per queued command. It never touches a
// widget itself; every change to the windows, every read of a field and every
// decoder goes through the window's GuiCall.
#include <QThread>
#include <atomic>
#include <memory>
#include <string>

#include "client/exchange.h"

namespace rdc {

class TVaskel;

class TEthernetClient : public QThread, private ExchangeHost {
public:
    explicit TEthernetClient(TVaskel& window);
    ~TEthernetClient() override;

    // Marks the thread terminated; the window has already cut its waits short.
    void terminate_worker() { terminated_.store(true); }

    std::atomic<int32_t> ReceivedCount{0};
    std::atomic<uint8_t> IRRCouplingFlag{0};

    // Decoders of the accepted replies, run on the GUI thread.
    void Decode_Lev1_Data();
    void Decode_Lev2_Data();
    void Decode_HKD_Data();
    void Decode_Rad_Status();
    void Decode_Met_Data();
    void Decode_Term_Meas();
    void Decode_Start_Meas();
    void Decode_Set_Flags();
    void Decode_Mov_El_Az();
    void Decode_Take_Samp();
    void Decode_Clr_Ret_Table();
    void Decode_Sel_Ret();
    void Decode_Run_Cal();
    void Decode_Update_Stat();
    void Decode_Update_HKD();

protected:
    void run() override;  // Execute

private:
    // Window-update procedures: each runs Message's text on the GUI thread.
    bool Show_Message();
    bool Show_OK_Message();
    // Queues `code` for the repeat and starts the timer.
    bool Start_Repeat_Timer(uint8_t code);
    bool Show_Target();
    bool Start_Connecting_Timer();
    bool Stop_Connecting_Timer();
    bool Show_Sent_Count();
    bool Show_Received_Count();

    void Dispatch_Reply(uint8_t code, bool* closing);
    void decode(uint8_t code);
    void bind_failed(uint8_t code, int error, bool* ipDialogShown);

    // ExchangeHost
    bool show_message(const std::string& text) override;
    bool show_target(const std::string& text) override;
    bool start_connecting() override;
    bool stop_connecting() override;
    bool show_sent_count(const std::string& text) override;
    bool show_received_count(const std::string& text) override;
    bool bound(uint8_t code) override;
    int32_t build_request(uint8_t code, uint8_t* buf, int32_t capacity) override;
    bool dispatch(uint8_t code, const uint8_t* reply, int32_t count) override;

    TVaskel& w_;
    std::atomic<bool> terminated_{false};
    std::string Message;
    std::string HostIPText;
    bool IPDialogShown = false;
    std::unique_ptr<uint8_t[]> ReceiveBuffer;
    std::unique_ptr<uint8_t[]> SendBuffer;
    const int32_t BufferSize = kBufferSize;
};

} // namespace rdc
