#pragma once
// The client's three windows as the program shows them: the main window,
// the "Received Server Data" window its replies go to, and the OK message
// dialog, wired together. The program's entry and the screenshot driver
// both build them here, so the pictures show the program itself.
#include "ui/main_window.h"
#include "ui/ok_message.h"
#include "ui/received_data_window.h"

namespace rdc {

struct ClientWindows {
    ClientWindows();

    TVaskel vaskel;
    TMatrixFile matrix;
    TOKMess okMess{&vaskel};
};

}  // namespace rdc
