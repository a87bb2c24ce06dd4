// The Qt-free launcher against a missing, stale, silent and real running copy.

#include "platform/posix/cLauncher.h"
#include "platform/x11/cInstanceGuard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace snipvault {
namespace {

    // A private runtime folder for the test's sockets, as the session gives one.
    class Launcher : public testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(mRuntime.isValid());
            const char* old = std::getenv("XDG_RUNTIME_DIR");
            mOldRuntime = old != nullptr ? old : "";
            mHadRuntime = old != nullptr;
            ASSERT_EQ(0, setenv("XDG_RUNTIME_DIR", mRuntime.path().toLocal8Bit().constData(), 1));
        }
        void TearDown() override
        {
            if (mHadRuntime) {
                setenv("XDG_RUNTIME_DIR", mOldRuntime.c_str(), 1);
            } else {
                unsetenv("XDG_RUNTIME_DIR");
            }
        }

        // A socket at pPath that listens (pListen) or is left behind by a dead process.
        static int BindAt(const std::string& pPath, bool pListen)
        {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, pPath.data(), pPath.size());
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            EXPECT_EQ(0, bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
            if (pListen) {
                EXPECT_EQ(0, listen(fd, 4));
            }
            return fd;
        }

        // Asks on a thread while this one runs the event loop the running copy answers from.
        static bool AskWhileLooping(const std::string& pPath, int pTimeoutMs)
        {
            std::atomic<int> answer { -1 };
            std::thread asker(
                [&] { answer = AskRunningInstanceToShow(pPath, pTimeoutMs) ? 1 : 0; });
            const QDeadlineTimer deadline(pTimeoutMs + 5000);
            while (answer < 0 && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            asker.join();
            return answer == 1;
        }

        QTemporaryDir mRuntime;
        std::string mOldRuntime;
        bool mHadRuntime = false;
    };

    TEST_F(Launcher, OnlyALiveCopyThatAnswersStandsInForTheStart)
    {
        const std::string path = InstanceSocketPath("Snipvault");
        EXPECT_EQ(mRuntime.path().toStdString() + "/Snipvault.socket", path);

        EXPECT_FALSE(AskRunningInstanceToShow(path, 1000)) << "no socket";

        const int stale = BindAt(path, false);
        close(stale); // the file stays, nobody listens
        const auto before = std::chrono::steady_clock::now();
        EXPECT_FALSE(AskRunningInstanceToShow(path, 5000)) << "stale socket";
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
        unlink(path.c_str());

        const int silent = BindAt(path, true); // accepts (backlog), never answers
        EXPECT_FALSE(AskRunningInstanceToShow(path, 200)) << "silent listener";
        close(silent);
        unlink(path.c_str());

        TInstanceGuard guard;
        int shows = 0;
        QObject::connect(&guard, &TInstanceGuard::showRequested, &guard, [&shows] { ++shows; });
        ASSERT_TRUE(guard.Register(QStringLiteral("Snipvault")));
        EXPECT_TRUE(AskWhileLooping(path, 5000)) << "running copy";
        EXPECT_EQ(1, shows);
    }

    // Runs RunLauncher in a child process whose program pProgram is a shell ending with 42;
    // answers the child's exit status.
    int LaunchInChild(const char* pProgram = "/bin/sh")
    {
        const pid_t child = fork();
        if (child == 0) {
            char shell[] = "sh";
            char flag[] = "-c";
            char script[] = "exit 42";
            char* argv[] = { shell, flag, script, nullptr };
            _exit(RunLauncher(pProgram, argv));
        }
        int status = 0;
        // The parent keeps running the loop, so that a running copy can answer.
        const QDeadlineTimer deadline(10000);
        while (waitpid(child, &status, WNOHANG) == 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TEST_F(Launcher, StartsTheProgramUnlessACopyRuns)
    {
        EXPECT_EQ(42, LaunchInChild()) << "no copy: the program runs with the same arguments";
        {
            TInstanceGuard guard;
            ASSERT_TRUE(guard.Register(QStringLiteral("Snipvault")));
            EXPECT_EQ(0, LaunchInChild()) << "a running copy showed its window";
        }
        EXPECT_EQ(42, LaunchInChild()) << "the copy ended";
        EXPECT_EQ(127, LaunchInChild("/nonexistent/snipvault")) << "a missing program";
    }

} // namespace
} // namespace snipvault
