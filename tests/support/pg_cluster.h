#pragma once

// A private PostgreSQL server for the tests and benchmarks of the reference clip service.

#include <string>
#include <sys/types.h>

namespace snipvault::test {

// Why: the PostgreSQL store must be tested against a real server, yet nothing of the machine's own
// may be touched. This one lives in a temporary folder, listens only on a Unix socket there (no
// TCP), runs as an unprivileged user when the tests run as root (initdb refuses root), and is
// stopped and removed by a watchdog process when this process ends, even by a crash.
class TPgCluster {
public:
    // The cluster of this process, started at the first call; throws std::runtime_error saying
    // why (with the end of the server's log) when PostgreSQL cannot be started.
    static TPgCluster& Shared();

    ~TPgCluster();
    TPgCluster(const TPgCluster&) = delete;
    TPgCluster& operator=(const TPgCluster&) = delete;

    // An empty database of its own for one test (a schema that its address puts on the search
    // path); answers its postgresql:// address.
    std::string NewDatabase();

    // Runs pSql (several statements allowed) on the database at pAddress; throws on an error.
    static void Execute(const std::string& pAddress, const std::string& pSql);

private:
    TPgCluster();

    std::string mFolder; // owned by the server's user; holds data/, the socket and the log
    std::string mSocketFolder;
    int mWatchdogPipe = -1; // closing it makes the watchdog stop the server and remove mFolder
    pid_t mWatchdog = -1;
    int mDatabases = 0;
};

} // namespace snipvault::test
