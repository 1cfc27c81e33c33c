#pragma once
// The whole rectangle of a top-level window on the screen, as the system
// draws it: title bar and every border. Qt's frame geometry leaves out the
// borders it takes for invisible (those of Windows 10), which Wine does draw.
#include <cstdint>

namespace rdc::plat {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// handle: the window's native handle (QWidget::winId()). False where the
// system has no answer (Linux: Qt's frame geometry is what shows).
bool outer_window_rect(uintptr_t handle, ScreenRect* rect);

}  // namespace rdc::plat
