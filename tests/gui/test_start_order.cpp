// The start reads its cache file on a thread of its own before the application object exists.
// Qt takes the first thread that asks for its thread data as its main thread, and runs
// application event filters (which see the main window's keys) only for objects of that
// thread. Its own program: no Qt object may exist before the read starts, as in the program.

#include "app/cStartCache.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snipvault::test {
namespace {

    class TEventCounter : public QObject {
    public:
        int mSeen = 0;

    protected:
        bool eventFilter(QObject* pObject, QEvent* pEvent) override
        {
            if (pEvent->type() == QEvent::User) {
                ++mSeen;
            }
            return QObject::eventFilter(pObject, pEvent);
        }
    };

    TEST(StartCache, TheReaderThreadNeverBecomesQtsMainThread)
    {
        // A FIFO as the cache file holds the reader inside its open until a writer comes: the
        // reader's QFile exists before the application object, whatever the machine's timing.
        char folder[] = "/tmp/snipvault-start-order-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const std::string fifo = std::string(folder) + "/cache.json";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        TStartCache cache(QString::fromStdString(fifo));
        int writer = -1;
        for (int i = 0; i < 10000 && writer < 0; ++i) {
            // Fails (ENXIO) until the reader has the FIFO open.
            writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ASSERT_GE(writer, 0) << "the reader never opened the cache file";

        int argc = 1;
        char name[] = "test_start_order";
        char* argv[] = { name, nullptr };
        {
            QCoreApplication app(argc, argv);
            TEventCounter counter;
            app.installEventFilter(&counter);
            QObject receiver;
            QEvent event(QEvent::User);
            QCoreApplication::sendEvent(&receiver, &event);
            EXPECT_EQ(counter.mSeen, 1) << "the application's event filter missed an event";
            EXPECT_NE(QCoreApplication::eventDispatcher(), nullptr)
                << "Qt's main thread is not the one that made the application object";

            // An empty cache: nothing to show.
            close(writer);
            EXPECT_EQ(cache.Take(), nullptr);
        }
        unlink(fifo.c_str());
        rmdir(folder);
    }

} // namespace
} // namespace snipvault::test
