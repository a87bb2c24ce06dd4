#pragma once

#include <cstdint>

namespace snipvault {

// The X keysym of a Windows virtual-key code (the codes the hotkey setting is parsed into), or 0
// when the code names no key that X knows by a keysym.
uint32_t VirtualKeyToKeysym(uint32_t pVirtualKey);

// The digit key code (0x30-0x39) of an X key code of the main keyboard's digit row, or 0. X
// servers number the keys 1 to 9 and 0 from 10 to 19 in every layout.
uint32_t DigitRowKey(uint32_t pKeyCode);

} // namespace snipvault
