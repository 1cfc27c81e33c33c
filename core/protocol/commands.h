#pragma once
// The fifteen commands (button, caption, code), the codes a reply starts
// with, and the sizes both ends of a connection agree on. The code is also the
// reply code of an accepted request.
#include <cstdint>

namespace rdc {

enum CommandCode : uint8_t {
    SEND_LEV1_DATA = 0xAA,
    SEND_LEV2_DATA = 0xAB,
    SEND_HKD_DATA = 0xAC,
    SEND_RAD_STAT = 0xAD,
    SEND_MET_DATA = 0xAE,
    DS_TERM_MEAS = 0xAF,
    DS_START_MEAS = 0xB0,
    DS_SET_FLAGS = 0xB1,
    DS_MOV_EL_AZ = 0xB2,
    DS_TAKE_SAMP = 0xB3,
    DS_CLR_RET_TABLE = 0xB4,
    DS_SEL_RET = 0xB5,
    DS_RUN_CAL = 0xB6,
    DS_UPDATE_STAT = 0xB7,
    DS_UPDATE_HKD = 0xB8,
};

struct CommandInfo {
    int button;           // Button1 .. Button15
    const char* caption;  // button caption, also the command's name
    uint8_t code;
};

// In button order.
extern const CommandInfo kCommands[15];

// nullptr when the code is no command of the catalogue.
const CommandInfo* command_by_code(uint8_t code);
// Caption match, exact; nullptr when none.
const CommandInfo* command_by_caption(const char* caption);

// The ten control commands; their accepted reply is the code and a result.
constexpr bool is_control_command(uint8_t code) { return code >= DS_TERM_MEAS && code <= DS_UPDATE_HKD; }
constexpr int32_t kControlReplyLength = 2;

// Reply code of a refused password; any other code not the request's own
// means the server does not know the command.
constexpr uint8_t kReplyBadPassword = 255;
// Results of a control command.
constexpr uint8_t kResultDone = 251;
constexpr uint8_t kResultRefused = 252;

// What a reply's first byte says about the request.
enum class ReplyVerdict { Accepted, BadPassword, UnknownCommand };
constexpr ReplyVerdict reply_verdict(uint8_t sentCode, uint8_t replyCode) {
    return replyCode == sentCode            ? ReplyVerdict::Accepted
           : replyCode == kReplyBadPassword ? ReplyVerdict::BadPassword
                                            : ReplyVerdict::UnknownCommand;
}
// The operator's text for a refused request; nullptr for an accepted one.
const char* refusal_text(ReplyVerdict verdict);

// The largest reply the client keeps.
constexpr int32_t kBufferSize = 100000;

// Request frames: the code, the password code (4 bytes), then the command's
// fields; a text field is a 4-byte length and the zero-terminated text.
constexpr int32_t kFrameHeaderLength = 5;
// Calibration kinds of DS_RUN_CAL.
enum CalKind : uint8_t { kCalNone = 0, kCal1P = 1, kCal2P = 2, kCalSkyTip = 3 };

}  // namespace rdc
