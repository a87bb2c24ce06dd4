#pragma once

// Helpers shared by the service tests.

#include "service/pGlobal.h"
#include "settings/cSnipvaultPrefs.h"
#include "support/fake_service.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace snipvault::test {

// Short time-outs so that no test waits real seconds; restored afterwards.
inline void UseTestTimeouts()
{
    SetHttpTimeouts(std::chrono::milliseconds(2000 * TestTimeScale()),
        std::chrono::milliseconds(400 * TestTimeScale()));
}

inline void UseDefaultTimeouts()
{
    SetHttpTimeouts(std::chrono::milliseconds(5000), std::chrono::milliseconds(10000));
}

// Processes events until pDone or pTimeout; answers pDone().
inline bool SpinUntil(const std::function<bool()>& pDone, std::chrono::milliseconds pTimeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!pDone() && timer.elapsed() < pTimeout.count() * TestTimeScale()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return pDone();
}

// A fake service with gPrefs pointing at it, for tests of code that builds its own addresses.
class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseTestTimeouts();
        mPrefs = std::make_unique<TSnipvaultPrefs>();
        mPrefs->SetServiceURL(mService.BaseURL());
        gPrefs = mPrefs.get();
    }

    void TearDown() override
    {
        gPrefs = nullptr;
        mPrefs.reset();
        ResumeTransfers();
        UseDefaultTimeouts();
    }

    TFakeService mService;
    std::unique_ptr<TSnipvaultPrefs> mPrefs;
};

} // namespace snipvault::test
