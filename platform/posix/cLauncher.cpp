/*
 * Lets a second start hand over to the copy already running: it builds that copy's Unix socket
 * path, connects, checks that the peer belongs to this user, sends the request and waits up to a
 * deadline for the full answer. When that succeeds the start ends with 0; otherwise execv replaces
 * this process with the full program, given the same arguments. BesideOwnExecutable finds files
 * next to this executable through /proc/self/exe.
 */
#include "platform/posix/cLauncher.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace snipvault {

namespace {
    // The request and the answer of the running copy's socket (platform/x11/cInstanceGuard).
    constexpr char kRequest[] = "show\n";
    constexpr char kAnswer[] = "shown\n";

    // Owns one descriptor and closes it when leaving scope; a negative value means none. Copying
    // is deleted so no descriptor is closed twice.
    class TFd {
    public:
        explicit TFd(int pFd)
            : mFd(pFd)
        {
        }
        TFd(const TFd&) = delete;
        TFd& operator=(const TFd&) = delete;
        ~TFd()
        {
            if (mFd >= 0) {
                ::close(mFd);
            }
        }
        int Get() const { return mFd; }

    private:
        int mFd;
    };

    std::string Environment(const char* pName)
    {
        const char* value = std::getenv(pName);
        return value != nullptr ? std::string(value) : std::string();
    }

    // Reads until the whole answer is in, the peer closes, or pDeadline passes.
    bool ReadAnswer(int pFd, std::chrono::steady_clock::time_point pDeadline)
    {
        std::string got;
        // sizeof counts the terminating NUL, so one is taken off to get the six answer bytes.
        const std::string_view want(kAnswer, sizeof(kAnswer) - 1);
        // Collects chunks until enough bytes arrived, since the answer may come in pieces.
        while (got.size() < want.size()) {
            // The time left is recomputed each pass, so retries after interruptions still end at
            // the one deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                pDeadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd wait { pFd, POLLIN, 0 };
            const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
            // An interrupted poll is retried; a timeout (0) or any other error fails.
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return false;
            }
            char buffer[16];
            const ssize_t count = ::recv(pFd, buffer, sizeof(buffer), 0);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            // Zero bytes means the peer closed before the whole answer arrived.
            if (count <= 0) {
                return false;
            }
            got.append(buffer, static_cast<size_t>(count));
        }
        // Only the first bytes are compared, so anything the peer sends after the answer is
        // ignored.
        return std::string_view(got).substr(0, want.size()) == want;
    }
}

std::string InstanceSocketPath(const std::string& pName)
{
    // XDG_RUNTIME_DIR is used as given; only without it is a per-user folder built under TMPDIR or
    // /tmp, named by user name or by uid when there is no passwd entry. TMPDIR "/var/tmp//" with
    // no entry for uid 1000 gives "/var/tmp/runtime-1000/Snipvault.socket".
    std::string folder = Environment("XDG_RUNTIME_DIR");
    if (folder.empty()) {
        std::string temp = Environment("TMPDIR");
        if (temp.empty()) {
            temp = "/tmp";
        }
        // Trailing slashes are stripped but a lone "/" is kept.
        while (temp.size() > 1 && temp.back() == '/') {
            temp.pop_back();
        }
        const passwd* user = ::getpwuid(::geteuid());
        folder = temp + "/runtime-"
            + (user != nullptr ? std::string(user->pw_name) : std::to_string(::geteuid()));
    }
    return folder + '/' + pName + ".socket";
}

bool AskRunningInstanceToShow(const std::string& pSocketPath, int pTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(pTimeoutMs);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, which the zeroed address supplies, so the path
    // must be strictly shorter.
    if (pSocketPath.empty() || pSocketPath.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, pSocketPath.data(), pSocketPath.size());
    // SOCK_CLOEXEC keeps the descriptor from being inherited by any program started through exec
    // while it is open.
    const TFd socketFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socketFd.Get() < 0) {
        return false;
    }
    // A stale socket refuses at once; only a listening copy accepts.
    if (::connect(socketFd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address))
        != 0) {
        return false;
    }
    // Only a copy of this user may stand in for this start.
    ucred peer {};
    socklen_t peerSize = sizeof(peer);
    // SO_PEERCRED gives the credentials of the process on the other end; a copy run by another
    // user is refused like no copy at all.
    if (::getsockopt(socketFd.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0
        || peer.uid != ::geteuid()) {
        return false;
    }
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE ending this
    // process; a partial send also counts as failure.
    if (::send(socketFd.Get(), kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL)
        != static_cast<ssize_t>(sizeof(kRequest) - 1)) {
        return false;
    }
    return ReadAnswer(socketFd.Get(), deadline);
}

std::string BesideOwnExecutable(const std::string& pRelative)
{
    std::string self(4096, '\0');
    // readlink does not terminate the text; a length that fills the buffer may be cut short, so
    // pRelative is then returned unchanged.
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || static_cast<size_t>(length) >= self.size()) {
        return pRelative;
    }
    self.resize(static_cast<size_t>(length));
    // Keeps everything up to the last '/': "/opt/sv/bin/snipvault" with "tool" gives
    // "/opt/sv/bin/tool"; with no '/' the npos + 1 wraps to 0 and pRelative comes back alone.
    return self.substr(0, self.rfind('/') + 1) + pRelative;
}

int RunLauncher(const std::string& pProgram, char** pArgv)
{
    // Longest wait for the running copy's answer: it answers from its event loop, which a busy
    // moment may hold up; without an answer the full program starts and asks again itself.
    constexpr int kAnswerTimeoutMs = 1000;
    // Exit code 0 tells the caller the running copy has shown itself and this start ends here.
    if (AskRunningInstanceToShow(InstanceSocketPath("Snipvault"), kAnswerTimeoutMs)) {
        return 0;
    }
    ::execv(pProgram.c_str(), pArgv);
    // Reached only when execv failed, so errno still holds its reason; 127 is the shell's code for
    // a command that could not be run.
    std::fprintf(
        stderr, "snipvault: cannot start %s: %s\n", pProgram.c_str(), std::strerror(errno));
    return 127;
}

} // namespace snipvault
