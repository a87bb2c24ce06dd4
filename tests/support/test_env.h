#pragma once

#include "support/test_home.h"

#include <QString>

namespace snipvault {
class TFakeSystemServices;
}

namespace snipvault::test {

// The temporary home made by IsolateHome.
QString TestHome();

// How many times longer every test time limit is: SNIPVAULT_TEST_TIME_SCALE, at least 1. The
// ThreadSanitizer run sets it, since that build is many times slower than the others.
int TestTimeScale();

// Makes a fake the system services of the process, for the whole run, and answers it: the
// settings file and folders lie in the temporary home, and nothing reaches the session's
// autostart entries, browser or programs. Call after IsolateHome.
TFakeSystemServices& UseFakeSystemServices();

} // namespace snipvault::test
