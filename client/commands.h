#pragma once
// The fifteen commands: button, caption and code. The code is also the reply
// code of an accepted request.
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
    int button;          // Button1 .. Button15
    const char* caption; // button caption, also the command's name
    uint8_t code;
};

// In button order.
extern const CommandInfo kCommands[15];

// nullptr when the code is no command of the catalogue.
const CommandInfo* command_by_code(uint8_t code);
// Caption match, exact; nullptr when none.
const CommandInfo* command_by_caption(const char* caption);

constexpr uint8_t kReplyBadPassword = 255;
constexpr uint8_t kResultDone = 251;
constexpr uint8_t kResultRefused = 252;

} // namespace rdc
