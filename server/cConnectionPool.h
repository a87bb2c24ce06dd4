#pragma once

// Threads that serve the service's connections, kept apart from the request workers.

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace snipvault::server {

// Why: the HTTP library reads a request on the thread that serves its connection, and a client
// sending one byte a second keeps that thread for as long as it likes. Connections therefore get
// threads of their own, up to a limit far above the request workers, started on demand; what
// bounds the work done at once is the request gate, not this pool. Connections beyond the limit
// wait in the queue.
class TConnectionPool : public httplib::TaskQueue {
public:
    explicit TConnectionPool(std::size_t pMaxThreads);
    ~TConnectionPool() override;
    TConnectionPool(const TConnectionPool&) = delete;
    TConnectionPool& operator=(const TConnectionPool&) = delete;

    // Serves one accepted connection on an idle thread, a new one, or later.
    void enqueue(std::function<void()> pTask) override;
    // Lets the running connections finish and ends every thread.
    void shutdown() override;

private:
    void Work();

    const std::size_t mMaxThreads;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mTasks;
    std::vector<std::thread> mThreads;
    std::size_t mIdle = 0;
    bool mStopping = false;
};

// Why: --threads bounds the requests handled at once (database connections, memory), however many
// connections are open; a handler waits here for its turn.
class TRequestGate {
public:
    explicit TRequestGate(int pLimit);

    class TPass {
    public:
        explicit TPass(TRequestGate& pGate);
        ~TPass();
        TPass(const TPass&) = delete;
        TPass& operator=(const TPass&) = delete;

    private:
        TRequestGate& mGate;
    };

private:
    const int mLimit;
    std::mutex mMutex;
    std::condition_variable mFree;
    int mRunning = 0;
};

} // namespace snipvault::server
