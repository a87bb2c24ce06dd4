#pragma once

#include <QString>

namespace snipvault::test {

// Points HOME and the XDG folders at a fresh temporary folder, so that no test reads or writes
// the user's own settings, cache or autostart entries. Call before Qt is initialised.
void IsolateHome();

// The temporary home made by IsolateHome.
QString TestHome();

} // namespace snipvault::test
