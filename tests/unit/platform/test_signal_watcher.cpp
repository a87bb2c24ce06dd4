// Termination signals turned into events of the loop, with the process's own signals.

#include "platform/posix/cSignalWatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <vector>

namespace snipvault {
namespace {

    std::atomic<int> gAtOnceCalls { 0 };
    void CountAtOnce() { ++gAtOnceCalls; }

    void (*Disposition(int pSignal))(int)
    {
        struct sigaction current = {};
        sigaction(pSignal, nullptr, &current);
        return current.sa_handler;
    }

    TEST(SignalWatcher, EachSignalRunsTheHandlerThenReachesTheLoopOnce)
    {
        gAtOnceCalls = 0;
        std::vector<int> seen;
        {
            TSignalWatcher watcher(&CountAtOnce);
            QObject::connect(&watcher, &TSignalWatcher::signalled, &watcher,
                [&seen](int pSignal) { seen.push_back(pSignal); });
            for (const int signal : { SIGTERM, SIGINT, SIGHUP }) {
                ASSERT_EQ(raise(signal), 0);
            }
            // Handled inside the handler already, before the loop ran.
            EXPECT_EQ(gAtOnceCalls.load(), 3);
            const QDeadlineTimer deadline(5000);
            while (seen.size() < 3 && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
            EXPECT_EQ(seen, std::vector<int>({ SIGTERM, SIGINT, SIGHUP }));
            // Once only: a second signal of a kind would take its default action.
            EXPECT_EQ(Disposition(SIGTERM), SIG_DFL);
        }
        EXPECT_EQ(Disposition(SIGINT), SIG_DFL);
    }

    TEST(SignalWatcher, SignalIgnoredAtStartStaysIgnoredAndDefaultsComeBack)
    {
        ASSERT_NE(signal(SIGHUP, SIG_IGN), SIG_ERR);
        {
            TSignalWatcher watcher(nullptr);
            EXPECT_EQ(Disposition(SIGHUP), SIG_IGN);
            EXPECT_NE(Disposition(SIGTERM), SIG_DFL);
        }
        EXPECT_EQ(Disposition(SIGHUP), SIG_IGN);
        EXPECT_EQ(Disposition(SIGTERM), SIG_DFL);
        signal(SIGHUP, SIG_DFL);
    }

} // namespace
} // namespace snipvault
