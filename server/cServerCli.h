#pragma once

// Command line of snipvault-server: serving options and the administration sub-commands.

#include "server/cServerConfig.h"

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace snipvault::server {

// A command line that cannot be understood; the text says what is wrong.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TCommandLine {
    std::string
        mCommand; // empty: serve; else "add-user", "add-member", "add-release", "set-password"
    std::vector<std::string> mArguments; // the sub-command's positional arguments
    TServerConfig mConfig;
    bool mHelp = false;
    bool mDemo = false; // make the demo data on an empty database before serving
    bool mPasswordStdin = false; // read the password from the first line of stdin
    std::string mRole = "member";
    std::string mNotes; // release notes, plain text
    std::string mNotesFile;
};

// The usage text printed by --help.
std::string UsageText();

// $XDG_DATA_HOME/snipvault-server/snipvault.sqlite (or under ~/.local/share).
std::string DefaultDatabasePath();

// Makes the folder of the database file when missing (readable by its owner only).
void PrepareDatabaseFolder(const std::string& pDbPath);

// Reads the arguments after the program name; throws EUsageError.
TCommandLine ParseCommandLine(const std::vector<std::string>& pArguments);

// Runs an administration sub-command against the database; answers the exit code. Messages
// go to pOut, errors to pErr.
int RunAdminCommand(
    const TCommandLine& pCommand, std::istream& pIn, std::ostream& pOut, std::ostream& pErr);

} // namespace snipvault::server
