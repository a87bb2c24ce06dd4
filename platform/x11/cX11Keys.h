#pragma once

#include <cstdint>

namespace snipvault {

// The X keysym of a Windows virtual-key code (the codes the hotkey setting is parsed into), or 0
// when the code names no key that X knows by a keysym.
uint32_t VirtualKeyToKeysym(uint32_t pVirtualKey);

} // namespace snipvault
