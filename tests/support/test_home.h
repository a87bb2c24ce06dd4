#pragma once

// The temporary home of a test program. Plain C++ (no Qt), so that the service's tests, which
// need no Qt, share it with the paster's.

#include <string>

namespace snipvault::test {

// Points HOME and the XDG folders at a fresh temporary folder, so that no test reads or writes
// the user's own settings, cache or autostart entries. Call before anything reads them.
void IsolateHome();

// The temporary home made by IsolateHome; empty before.
const std::string& TestHomePath();

// Removes the temporary home with everything in it.
void RemoveTestHome();

} // namespace snipvault::test
