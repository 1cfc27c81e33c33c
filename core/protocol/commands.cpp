#include "core/protocol/commands.h"

#include <cstring>

namespace rdc {

const CommandInfo kCommands[15] = {
    {1, "SEND_LEV1_DATA", SEND_LEV1_DATA},
    {2, "SEND_LEV2_DATA", SEND_LEV2_DATA},
    {3, "SEND_HKD_DATA", SEND_HKD_DATA},
    {4, "SEND_RAD_STAT", SEND_RAD_STAT},
    {5, "SEND_MET_DATA", SEND_MET_DATA},
    {6, "DS_TERM_MEAS", DS_TERM_MEAS},
    {7, "DS_START_MEAS", DS_START_MEAS},
    {8, "DS_MOV_EL_AZ", DS_MOV_EL_AZ},
    {9, "DS_SET_FLAGS", DS_SET_FLAGS},
    {10, "DS_CLR_RET_TABLE", DS_CLR_RET_TABLE},
    {11, "DS_SEL_RET", DS_SEL_RET},
    {12, "DS_TAKE_SAMP", DS_TAKE_SAMP},
    {13, "DS_UPDATE_HKD", DS_UPDATE_HKD},
    {14, "DS_UPDATE_STAT", DS_UPDATE_STAT},
    {15, "DS_RUN_CAL", DS_RUN_CAL},
};

const CommandInfo* command_by_code(uint8_t code) {
    for (const CommandInfo& c : kCommands)
        if (c.code == code) return &c;
    return nullptr;
}

const CommandInfo* command_by_caption(const char* caption) {
    for (const CommandInfo& c : kCommands)
        if (std::strcmp(c.caption, caption) == 0) return &c;
    return nullptr;
}

const char* refusal_text(ReplyVerdict verdict) {
    switch (verdict) {
    case ReplyVerdict::BadPassword: return "User password is not correct!";
    case ReplyVerdict::UnknownCommand: return "Command does not exist!";
    case ReplyVerdict::Accepted: break;
    }
    return nullptr;
}

}  // namespace rdc
