#include "platform/window_rect.h"

namespace rdc::plat {

bool outer_window_rect(uintptr_t, ScreenRect*) { return false; }

}  // namespace rdc::plat
