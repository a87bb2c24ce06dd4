#pragma once

// The program's life after the settings have loaded: single-instance check, main window,
// message loop, and the window's destruction.

#include "app/fMain.h"

#include <functional>
#include <memory>

namespace snipvault {

class TPlatform;

// Runs the program on pPlatform inside an existing application object and answers the exit
// code. A second copy asks the running one to show its window and ends at once without making
// any window, icon or hotkey. pStarted, when given, sees the main window before the message
// loop starts (tests drive the program through it). pStartCache goes to the main window (see
// TfmMain).
int RunSnipvault(TPlatform& pPlatform, const TWindowOpeners& pOpeners,
    const std::function<void(TfmMain&)>& pStarted = {},
    std::unique_ptr<TStartCache> pStartCache = nullptr);

} // namespace snipvault
