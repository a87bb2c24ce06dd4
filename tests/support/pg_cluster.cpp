/*
 * Starts one PostgreSQL server per test process in a temporary folder and hands out an isolated
 * schema per test on it. Shared builds the cluster at most once. The constructor first spawns a
 * watchdog shell that blocks reading a pipe, then runs initdb and pg_ctl through /bin/sh, dropping
 * to nobody when running as root. When the destructor runs, or the process ends for any reason,
 * the pipe's write end closes; the watchdog then sends SIGQUIT to the server and removes the
 * folder. NewDatabase creates a schema through Execute, which opens a new libpq connection for
 * every call.
 */
#include "pg_cluster.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

// Passed to posix_spawn so that each shell inherits this process's environment, PATH included.
extern char** environ;

namespace snipvault::test {

namespace {

    // Single quotes for /bin/sh; the paths quoted are made by this file.
    std::string Quote(const std::string& pText)
    {
        // Each single quote becomes '\'' (close the quoting, an escaped quote, reopen), so a'b
        // turns into 'a'\''b'.
        std::string quoted = "'";
        for (const char c : pText) {
            if (c == '\'') {
                quoted += "'\\''";
            } else {
                quoted += c;
            }
        }
        return quoted + "'";
    }

    // Runs pScript with /bin/sh, stdin from pStdin (-1: /dev/null), output to pLog; answers the
    // process id without waiting.
    pid_t Spawn(const std::string& pScript, int pStdin, const std::string& pLog)
    {
        // The actions run in the child in order: stdin first, then stdout opened on the log in
        // append mode, then stderr duplicated from it, so both streams land in one log.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (pStdin >= 0) {
            // dup2 gives the child's copy no close-on-exec flag, so the watchdog keeps its read
            // end even though pipe2 set O_CLOEXEC on it.
            posix_spawn_file_actions_adddup2(&actions, pStdin, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(
            &actions, 1, pLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string shell = "/bin/sh";
        const std::string dashC = "-c";
        std::vector<char*> argv { const_cast<char*>(shell.c_str()),
            const_cast<char*>(dashC.c_str()), const_cast<char*>(pScript.c_str()), nullptr };
        pid_t child = -1;
        // posix_spawn reports failure through its return value, not errno; nonzero means no child
        // exists.
        const int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            throw std::runtime_error("cannot start /bin/sh");
        }
        return child;
    }

    int Wait(pid_t pChild)
    {
        int status = 0;
        // Retries when a signal interrupts the wait; a child that did not exit normally (killed by
        // a signal) yields 128, which callers treat as failure.
        while (waitpid(pChild, &status, 0) < 0 && errno == EINTR) { }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

    std::string Tail(const std::string& pPath)
    {
        std::ifstream in(pPath);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        // Keeps only the last 3000 bytes, where a failing log shows its error, so the exception
        // text stays short.
        return all.size() > 3000 ? all.substr(all.size() - 3000) : all;
    }

    // The folder of initdb and pg_ctl: SNIPVAULT_PG_BIN, else the newest Debian installation.
    std::string ServerPrograms()
    {
        // An empty SNIPVAULT_PG_BIN counts as unset.
        if (const char* given = std::getenv("SNIPVAULT_PG_BIN"); given != nullptr && *given) {
            return given;
        }
        std::string best;
        int bestVersion = 0;
        // The error_code overloads make a missing /usr/lib/postgresql end the loop quietly; best
        // then stays empty and the throw below explains.
        std::error_code error;
        for (const auto& entry :
            std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
            const std::string name = entry.path().filename().string();
            // atoi reads the leading digits: folder "16" gives 16 and wins over "15", while a name
            // without digits gives 0 and is never chosen.
            const int version = std::atoi(name.c_str());
            if (version > bestVersion
                && std::filesystem::exists(entry.path() / "bin" / "initdb", error)) {
                bestVersion = version;
                best = (entry.path() / "bin").string();
            }
        }
        if (best.empty()) {
            throw std::runtime_error("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/"
                                     "initdb); run scripts/setup.sh");
        }
        return best;
    }

    // Lets unique_ptr call PQfinish on every way out of Execute, the throws included, and also for
    // a connection that failed.
    struct TConnectionCloser {
        void operator()(PGconn* pConnection) const { PQfinish(pConnection); }
    };

} // namespace

TPgCluster& TPgCluster::Shared()
{
    static std::once_flag sOnce;
    static std::unique_ptr<TPgCluster> sCluster;
    static std::string sError;
    // call_once runs the constructor once per process; a failure is kept in sError, so every later
    // call throws the same reason without trying again.
    std::call_once(sOnce, [] {
        try {
            sCluster.reset(new TPgCluster());
        } catch (const std::exception& error) {
            sError = error.what();
        }
    });
    if (!sCluster) {
        throw std::runtime_error("cannot start a private PostgreSQL server: " + sError);
    }
    return *sCluster;
}

TPgCluster::TPgCluster()
{
    const std::string programs = ServerPrograms();
    // mkdtemp replaces the XXXXXX in place, hence a writable array, and creates the folder with
    // mode 0700.
    char folder[] = "/tmp/snipvault-pg-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    mFolder = folder;
    mSocketFolder = mFolder + "/socket";
    const std::string data = mFolder + "/data";
    const std::string log = mFolder + "/server.log";

    // The watchdog first, so that whatever happens below is cleaned up when this process ends.
    int fds[2];
    // O_CLOEXEC keeps the write end out of every child (watchdog, setup shell, the server pg_ctl
    // starts), so only this process holds it and its exit gives the watchdog end-of-file.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    const std::string pidFile = data + "/postmaster.pid";
    // cat blocks until the pipe closes; then, if the server wrote postmaster.pid, the script sends
    // SIGQUIT to the pid on its first line, polls up to 100 times every 0.1 s (about ten seconds)
    // for it to go, and deletes the whole folder.
    mWatchdog = Spawn("cat >/dev/null; if [ -f " + Quote(pidFile) + " ]; then pid=$(head -n 1 "
            + Quote(pidFile) + "); kill -QUIT \"$pid\"; n=0; while kill -0 \"$pid\" 2>/dev/null"
            + " && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done; fi; rm -rf " + Quote(mFolder),
        fds[0], "/dev/null");
    // The read end now belongs to the watchdog; the parent's copy is not needed.
    close(fds[0]);
    mWatchdogPipe = fds[1];

    // initdb and the server refuse to run as root: then they run as nobody, in a folder of its own.
    std::string asUser;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr) {
            throw std::runtime_error("running as root, and there is no user nobody to run as");
        }
        // mkdtemp made the folder 0700 and owned by root, so nobody must own it to create the
        // socket folder and data inside.
        if (chown(mFolder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            throw std::runtime_error("cannot hand the temporary folder to nobody");
        }
        // Prefixed to each command; --clear-groups also drops root's supplementary groups.
        asUser = "setpriv --reuid=" + std::to_string(nobody->pw_uid)
            + " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups -- ";
    }
    const std::string setupLog = mFolder + "/setup.log";
    // The steps are joined by &&, so each runs only if the one before succeeded. pg_ctl -w -t 60
    // waits up to 60 seconds for the server to accept connections. The -k option puts the socket
    // in mSocketFolder, listen_addresses='' opens no TCP port, and the fsync, commit and
    // page-write settings give up durability for speed.
    const std::string script = "cd " + Quote(mFolder) + " && " + asUser + "mkdir -m 700 "
        + Quote(mSocketFolder) + " && " + asUser + Quote(programs + "/initdb") + " -D "
        + Quote(data) + " -U snipvault -A trust -E UTF8 --locale=C --no-sync --no-instructions"
        + " && " + asUser + Quote(programs + "/pg_ctl") + " -D " + Quote(data) + " -l " + Quote(log)
        + " -w -t 60 -o "
        + Quote("-k " + mSocketFolder
            + " -c listen_addresses='' -c fsync=off -c synchronous_commit=off"
              " -c full_page_writes=off -c max_connections=300")
        + " start";
    // Both logs are shown, since either initdb (setup log) or the server start (server log) may be
    // the step that failed.
    if (Wait(Spawn(script, -1, setupLog)) != 0) {
        throw std::runtime_error("initdb or pg_ctl failed:\n" + Tail(setupLog) + Tail(log));
    }
}

TPgCluster::~TPgCluster()
{
    // Closing the only write end makes the watchdog stop the server and remove the folder; Wait
    // blocks until it has done so.
    close(mWatchdogPipe);
    Wait(mWatchdog);
}

std::string TPgCluster::NewDatabase()
{
    // A schema of its own on the search path isolates a test as well as a database does, and
    // takes milliseconds where CREATE DATABASE takes a second.
    const std::string name = "test" + std::to_string(++mDatabases);
    // A host value starting with / names libpq's Unix socket folder, so the connection never uses
    // TCP.
    const std::string server = "postgresql:///postgres?host=" + mSocketFolder + "&user=snipvault";
    Execute(server, "CREATE SCHEMA " + name);
    // %3D is an encoded '=', so the server gets -csearch_path=test3 and unqualified tables of that
    // connection land in the new schema.
    return server + "&options=-csearch_path%3D" + name;
}

void TPgCluster::Execute(const std::string& pAddress, const std::string& pSql)
{
    std::unique_ptr<PGconn, TConnectionCloser> connection(PQconnectdb(pAddress.c_str()));
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        throw std::runtime_error(
            "cannot connect to " + pAddress + ": " + PQerrorMessage(connection.get()));
    }
    // PQexec runs every statement of pSql in one call; the status checked is that of the last
    // statement's result.
    PGresult* result = PQexec(connection.get(), pSql.c_str());
    const auto status = PQresultStatus(result);
    // Copied before PQclear frees the result the message points into.
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    // PGRES_TUPLES_OK is accepted as well, so pSql may end in a SELECT.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw std::runtime_error("SQL failed: " + message);
    }
}

} // namespace snipvault::test
