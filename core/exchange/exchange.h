#pragma once
// One request/reply exchange over its own TCP connection: bind, connect with
// a time limit, send the frame, collect the reply, hand it on. The worker
// thread and the headless client both run it; what they show differs only in
// their ExchangeHost.
#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "core/protocol/commands.h"

namespace rdc {

// A reply not yet whole by its own form is given up only after this long
// without a byte. Slow radio and satellite links deliver a segment every
// second or so and resend a lost one after a second or more, so anything
// shorter would cut replies that are still arriving.
constexpr int kNoProgressMs = 30000;

// The received count is shown at most this often while a reply arrives.
constexpr int kProgressIntervalMs = 100;

struct Timeouts {
    int connectMs = 5000;  // connect
    int ioMs = 30000;      // each send and the first receive
    int preSendMs = 50;    // pause before sending
    int noProgressMs = kNoProgressMs;
    int rediscoveryPauseMs = 1000;
    int repeatMs = 5000;    // RepeatLAN
    int animationMs = 100;  // Connecting
    int startMs = 10;       // StartTimer
};

// What an exchange shows and asks for. Every call returns false once the
// program is closing; the exchange then stops at once. What a host does not
// show it need not override: the defaults show nothing and go on.
class ExchangeHost {
public:
    virtual ~ExchangeHost() = default;
    virtual bool show_message(const std::string&) { return true; }
    virtual bool show_target(const std::string&) { return true; }
    virtual bool start_connecting() { return true; }
    virtual bool stop_connecting() { return true; }
    virtual bool show_sent_count(const std::string&) { return true; }
    virtual bool show_received_count(const std::string&) { return true; }
    // The socket is bound and the exchange of `code` goes on.
    virtual bool bound(uint8_t) { return true; }
    // Writes the request frame of `code` (fields as they are now); its length,
    // or -1 when closing.
    virtual int32_t build_request(uint8_t code, uint8_t* buf, int32_t capacity) = 0;
    // A reply of count >= 1 bytes arrived for `code`.
    virtual bool dispatch(uint8_t code, const uint8_t* reply, int32_t count) = 0;
};

struct Endpoints {
    uint32_t local = 0;   // network byte order
    uint32_t server = 0;  // network byte order
    uint16_t port = 0;    // network byte order
};

enum class ExchangeOutcome {
    NoSocket,       // the command stays queued
    BindFailed,     // error holds the bind error; nothing shown yet
    ConnectFailed,  // failure text shown; the command is to be repeated
    NoReply,        // "NOT A RADIOMETER" shown
    Replied,        // dispatched, "STANDBY" shown
    Closing,        // the program is closing, or a stop cut the exchange short
};

struct ExchangeResult {
    ExchangeOutcome outcome;
    int error = 0;
    // Bytes of the reply, in the receive buffer. Closing: those that had
    // come when the exchange was cut short (0 when none had).
    int32_t received = 0;
};

// Texts for the operator.
std::string bind_failure_text(int error, uint32_t localAddress);  // empty: keep " "
std::string connect_failure_text(int error);

struct ExchangeBuffers {
    uint8_t* send;
    uint8_t* receive;
    int32_t size;
};

ExchangeResult run_exchange(uint8_t code, const Endpoints& ends, const Timeouts& t, const ExchangeBuffers& bufs,
                            ExchangeHost& host, const plat::Canceller& cancel);

}  // namespace rdc
