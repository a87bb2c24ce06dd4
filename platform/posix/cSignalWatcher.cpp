/*
 * Routes SIGTERM, SIGINT and SIGHUP through a pipe. The handler writes the signal number as one
 * byte into the write end, and a socket notifier on the read end lets the Qt loop read those bytes
 * and emit signalled for each one. The write end and the optional immediate callback live in
 * file-level globals because a handler gets no object; the constructor sets them before it
 * installs any handler. The destructor resets the handlers before it closes the pipe.
 */
#include "platform/posix/cSignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace snipvault {

namespace {

    constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };

    // Read by the handler, which may run on any thread: set before the handlers are installed.
    int gWriteEnd = -1;
    void (*gAtOnce)() = nullptr;

    void OnSignal(int pSignal)
    {
        // write can change errno, so the code the signal interrupted gets its own value back at
        // the end.
        const int savedErrno = errno;
        if (gAtOnce != nullptr) {
            gAtOnce();
        }
        const auto byte = static_cast<unsigned char>(pSignal);
        // Not checked: a full pipe already holds a wake-up for the loop.
        [[maybe_unused]] const ssize_t written = write(gWriteEnd, &byte, 1);
        errno = savedErrno;
    }

    bool PrepareEnd(int pFd)
    {
        // Close-on-exec keeps the pipe out of started programs. Non-blocking means the handler
        // never stalls on a full pipe, and ReadPipe's loop ends once the pipe is drained.
        return fcntl(pFd, F_SETFD, FD_CLOEXEC) == 0
            && fcntl(pFd, F_SETFL, fcntl(pFd, F_GETFL) | O_NONBLOCK) == 0;
    }

} // namespace

TSignalWatcher::TSignalWatcher(void (*pAtOnce)(), QObject* pParent)
    : QObject(pParent)
{
    int ends[2] = { -1, -1 };
    if (pipe(ends) != 0) {
        return; // the signals keep their default action
    }
    if (!PrepareEnd(ends[0]) || !PrepareEnd(ends[1])) {
        close(ends[0]);
        close(ends[1]);
        return;
    }
    mReadEnd = ends[0];
    gWriteEnd = ends[1];
    gAtOnce = pAtOnce;
    mNotifier = new QSocketNotifier(mReadEnd, QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &TSignalWatcher::ReadPipe);

    struct sigaction action = {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND puts the default action back after the first delivery. SA_RESTART resumes
    // system calls the signal interrupted instead of failing them with EINTR.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : kSignals) {
        struct sigaction previous = {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signal, &action, nullptr);
    }
}

TSignalWatcher::~TSignalWatcher()
{
    if (mReadEnd < 0) {
        return;
    }
    for (const int signal : kSignals) {
        struct sigaction current = {};
        // Only a handler that is still ours is reset; one already reset by SA_RESETHAND, or
        // replaced by other code, is left alone.
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == &OnSignal) {
            struct sigaction standard = {};
            standard.sa_handler = SIG_DFL;
            sigemptyset(&standard.sa_mask);
            sigaction(signal, &standard, nullptr);
        }
    }
    // The notifier goes before the read end is closed, so it never watches a closed descriptor.
    delete mNotifier;
    close(mReadEnd);
    close(gWriteEnd);
    gWriteEnd = -1;
    gAtOnce = nullptr;
}

void TSignalWatcher::ReadPipe()
{
    unsigned char bytes[16];
    for (;;) {
        // Keeps reading until the non-blocking read finds nothing (-1), so several signals behind
        // one notification are each emitted.
        const ssize_t count = read(mReadEnd, bytes, sizeof bytes);
        if (count <= 0) {
            break;
        }
        for (ssize_t i = 0; i < count; ++i) {
            Q_EMIT signalled(bytes[i]);
        }
    }
}

} // namespace snipvault
