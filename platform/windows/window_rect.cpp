/*
 * Reads a window's outer screen rectangle by handle and turns the system's edge coordinates into
 * an origin plus a size.
 */
#include "platform/window_rect.h"

#include <windows.h>

namespace rdc::plat {

bool outer_window_rect(uintptr_t handle, ScreenRect* rect) {
    RECT r;
    if (!GetWindowRect(reinterpret_cast<HWND>(handle), &r)) return false;
    *rect = {int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)};
    return true;
}

}  // namespace rdc::plat
