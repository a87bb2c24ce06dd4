/*
 * Gives the isolated home as a QString, a time-limit factor read once from the environment, and
 * one fake system-services object installed for the run.
 */
#include "support/test_env.h"

#include "platform/fake/cFakeSystemServices.h"

#include <QtGlobal>

#include <algorithm>

namespace snipvault::test {

QString TestHome() { return QString::fromStdString(TestHomePath()); }

int TestTimeScale()
{
    // A missing or non-numeric variable reads as 0; max lifts that, and any negative value, to 1.
    static const int scale = std::max(1, qEnvironmentVariableIntValue("SNIPVAULT_TEST_TIME_SCALE"));
    return scale;
}

TFakeSystemServices& UseFakeSystemServices()
{
    static TFakeSystemServices services;
    SetSystemServices(&services);
    return services;
}

} // namespace snipvault::test
