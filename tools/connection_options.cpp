#include "tools/connection_options.h"

#include <cstdio>

namespace rdc {

namespace {

const char* const kConnectionHelp =
    "  --server ADDR     server IPv4 address (192.168.0.1)\n"
    "  --port N          server TCP port (7000)\n"
    "  --bind ADDR       local address to bind to (0.0.0.0: any)\n";

} // namespace

bool CommandLine::next() {
    while (++i_ < argc_) {
        const std::string a = current();
        if (a == "--help" || a == "-h") {
            helpAsked_ = true;
            return false;
        }
        if (!take_connection_option()) return true;
        if (!complaint_.empty()) return false;
    }
    return false;
}

bool CommandLine::value(std::string& into) {
    if (i_ + 1 >= argc_) return false;
    into = argv_[++i_];
    return true;
}

bool CommandLine::take_connection_option() {
    ConnectionOptions* o = shared_;
    const struct {
        const char* name;
        std::string* value;
        bool* given;  // the password's: which source was named
        const char* missing;
    } options[] = {
        {"--server", &o->server, nullptr, "--server needs an address"},
        {"--port", &o->port, nullptr, "--port needs a number"},
        {"--bind", &o->bind, nullptr, "--bind needs an address"},
        {"--password", &o->password.text, &o->password.textGiven, "--password needs a text"},
        {"--password-file", &o->password.file, &o->password.fileGiven, "--password-file needs a path"},
    };
    const std::string a = current();
    for (const auto& option : options) {
        if (a != option.name) continue;
        if (!value(*option.value)) {
            complaint_ = option.missing;
        } else if (option.given) {
            *option.given = true;
        }
        return true;
    }
    return false;
}

void print_help(const char* top, const char* rest) {
    std::fputs(top, stdout);
    std::fputs(kConnectionHelp, stdout);
    std::fputs(kPasswordHelp, stdout);
    std::fputs(rest, stdout);
}

bool set_reply_timeout(int seconds, Timeouts* timeouts) {
    if (seconds < 1 || seconds > 3600) return false;
    timeouts->ioMs = seconds * 1000;
    timeouts->noProgressMs = seconds * 1000;
    return true;
}

} // namespace rdc
