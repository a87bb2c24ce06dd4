/*
 * Connections run on worker threads that enqueue starts on demand up to the cap, all sharing one
 * mutex-guarded deque of tasks; shutdown sets the stop flag, wakes every worker and joins them
 * once the queue is drained. The request gate counts running handlers: a TPass waits until fewer
 * than the limit are running, and its destructor frees the slot for one waiter.
 */
#include "server/cConnectionPool.h"

namespace snipvault::server {

TConnectionPool::TConnectionPool(std::size_t pMaxThreads)
    : mMaxThreads(pMaxThreads > 0 ? pMaxThreads : 1)
{
}

TConnectionPool::~TConnectionPool() { shutdown(); }

void TConnectionPool::enqueue(std::function<void()> pTask)
{
    std::lock_guard lock(mMutex);
    if (mStopping) {
        return;
    }
    mTasks.push_back(std::move(pTask));
    // Example: with 2 idle workers and 3 queued tasks a new thread starts below the cap; with 3
    // idle and 3 queued, one sleeping worker is woken instead.
    if (mIdle < mTasks.size() && mThreads.size() < mMaxThreads) {
        mThreads.emplace_back([this] { Work(); });
    } else {
        mWake.notify_one();
    }
}

void TConnectionPool::shutdown()
{
    {
        std::lock_guard lock(mMutex);
        if (mStopping && mThreads.empty()) {
            return;
        }
        mStopping = true;
    }
    mWake.notify_all();
    for (auto& thread : mThreads) {
        thread.join();
    }
    mThreads.clear();
}

void TConnectionPool::Work()
{
    std::unique_lock lock(mMutex);
    for (;;) {
        ++mIdle;
        mWake.wait(lock, [this] { return mStopping || !mTasks.empty(); });
        --mIdle;
        // Queued connections are still served when stopping: each task closes its socket.
        if (mTasks.empty()) {
            return;
        }
        auto task = std::move(mTasks.front());
        mTasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

TRequestGate::TRequestGate(int pLimit)
    : mLimit(pLimit > 0 ? pLimit : 1)
{
}

TRequestGate::TPass::TPass(TRequestGate& pGate)
    : mGate(pGate)
{
    std::unique_lock lock(mGate.mMutex);
    mGate.mFree.wait(lock, [this] { return mGate.mRunning < mGate.mLimit; });
    ++mGate.mRunning;
}

TRequestGate::TPass::~TPass()
{
    {
        std::lock_guard lock(mGate.mMutex);
        --mGate.mRunning;
    }
    mGate.mFree.notify_one();
}

} // namespace snipvault::server
