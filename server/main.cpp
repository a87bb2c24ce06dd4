// snipvault-server: the reference clip service of the Snipvault paster.

#include "server/cClipServer.h"
#include "server/cServerCli.h"
#include "server/cServerDemo.h"

#include <pthread.h>
#include <sys/stat.h>

#include <csignal>
#include <iostream>

using namespace snipvault::server;

int main(int argc, char** argv)
{
    TCommandLine command;
    try {
        command = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsageError& error) {
        std::cerr << "snipvault-server: " << error.what() << "\n";
        return 2;
    }
    if (command.mHelp) {
        std::cout << UsageText();
        return 0;
    }
    // The database holds password hashes and session digests: nobody else may read it.
    umask(077);
    if (DatabaseHoldsPassword(command.mConfig.mDbPath)) {
        std::cerr << "snipvault-server: warning: the --db address holds a password, which every "
                     "user of this machine can read in the process list; put it in ~/.pgpass or "
                     "the file PGPASSFILE names instead\n";
    }
    const std::string database = DatabaseForDisplay(command.mConfig.mDbPath);
    // The --db value to repeat in hints; never one with a password.
    const std::string dbArgument = DatabaseHoldsPassword(command.mConfig.mDbPath)
        ? std::string("ADDRESS")
        : command.mConfig.mDbPath;
    if (!command.mCommand.empty()) {
        return RunAdminCommand(command, std::cin, std::cout, std::cerr);
    }

    // Ctrl+C and SIGTERM are taken by this thread alone, so the server stops cleanly.
    // A shell starts background jobs with SIGINT ignored; such a signal would never reach sigwait.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        PrepareDatabaseFolder(command.mConfig.mDbPath);
        TClipServer server(command.mConfig);
        if (command.mDemo) {
            if (const auto login = MakeDemoData(server.Store())) {
                std::cout
                    << "Demo data made. Log in with\n  e-mail:   " << login->mEmail
                    << "\n  password: " << login->mPassword << "\n"
                    << "(the password is shown only now; set a new one with: snipvault-server --db "
                    << dbArgument << " set-password " << login->mEmail << ")\n";
            } else {
                std::cout << "The database has users already, so no demo data was made. The demo "
                             "login, if it "
                             "was made here, is "
                          << kDemoEmail << " (set a new password with: snipvault-server --db "
                          << dbArgument << " set-password " << kDemoEmail << ")\n";
            }
        }
        server.Start();
        std::cout << "Snipvault reference service listening on " << server.PublicUrl()
                  << " (database " << database << ")" << std::endl;
        int received = 0;
        sigwait(&stopSignals, &received);
        std::cout << "Stopping." << std::endl;
        server.Stop();
    } catch (const std::exception& error) {
        std::cerr << "snipvault-server: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
