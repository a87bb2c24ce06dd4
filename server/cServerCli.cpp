/*
 * Turns the snipvault-server arguments into a TCommandLine and runs the administration
 * sub-commands against the store. ParseCommandLine reads every option and the sub-command in one
 * pass. It fills the TServerConfig, checks the count of positional arguments and throws
 * EUsageError on anything it cannot read. RunAdminCommand then prepares the database folder, opens
 * the store and hands it to AddUser, SetPassword, AddMember or AddRelease. Each of these validates
 * its input, writes messages to pOut or pErr and answers an exit code; an empty mCommand means the
 * caller serves instead.
 */
#include "server/cServerCli.h"

#include "server/cServerStore.h"
#include "server/cServerText.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>

namespace snipvault::server {

std::string UsageText()
{
    return R"(Usage: snipvault-server [options]                  serve the clip service
       snipvault-server [--db DB] add-user EMAIL [--password-stdin]
       snipvault-server [--db DB] set-password EMAIL [--password-stdin]
       snipvault-server [--db DB] add-member EMAIL TEAM [--role member|reader]
       snipvault-server [--db DB] add-release VERSION BUILD INSTALLER [--notes TEXT | --notes-file FILE]

Options:
  --db PATH            SQLite database (default: $XDG_DATA_HOME/snipvault-server/snipvault.sqlite)
  --db postgresql://[USER@][HOST][:PORT]/DBNAME[?OPTIONS]
                       PostgreSQL database instead, which several service processes can share;
                       the password belongs in ~/.pgpass (or PGPASSFILE), not on the command line
  --listen HOST:PORT   address to serve on (default: 127.0.0.1:8750; port 0 picks a free one)
  --tls-cert FILE      PEM certificate chain; with --tls-key serves https
  --tls-key FILE       PEM private key of the certificate
  --public-url URL     address used in links and the update feed (default: made from --listen)
  --delay SECONDS      how long the paster waits between catalogue refreshes (default: 3600)
  --session-days DAYS  days a session lives after its last use (default: 30)
  --feed-key FILE      Ed25519 private key (PEM) that signs the installers in the update feed
  --threads N          requests handled at once (default: 8)
  --max-connections N  connections served at once, slow and idle ones included (default: 512)
  --demo               on an empty database, make a demo account with clips and print its login
  --quiet              no access log on stderr
  --help               this text

Without TLS the service only listens on loopback addresses. add-user and set-password print a
generated password unless --password-stdin is given. add-member makes TEAM (a name, or the id
of an existing team) when no team has that name. add-release announces the installer file in the
update feed "/snipvault_paster_for_pc.xml" and serves it under "/downloads/".
)";
}

std::string DefaultDatabasePath()
{
    // Picks the base folder in this order: XDG_DATA_HOME only when it is an absolute path, else
    // HOME/.local/share when HOME is set and non-empty, else the working directory. With
    // HOME=/home/u and no XDG_DATA_HOME the result is
    // /home/u/.local/share/snipvault-server/snipvault.sqlite.
    std::filesystem::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        base = std::filesystem::current_path();
    }
    return (base / "snipvault-server" / "snipvault.sqlite").string();
}

void PrepareDatabaseFolder(const std::string& pDbPath)
{
    // A PostgreSQL URI names no local folder, so nothing is made for it.
    if (IsPostgresAddress(pDbPath)) {
        return;
    }
    const auto folder = std::filesystem::path(pDbPath).parent_path();
    // A bare file name such as snipvault.sqlite has an empty parent, and an existing folder keeps
    // whatever permissions it already has.
    if (folder.empty() || std::filesystem::exists(folder)) {
        return;
    }
    std::filesystem::create_directories(folder);
    // Only the last folder gets owner-only permissions; parents made along the way by
    // create_directories keep the process defaults.
    std::filesystem::permissions(
        folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

namespace {

    int ParseNumber(const std::string& pOption, const std::string& pText, int pMin, int pMax)
    {
        // Both bounds are inclusive. Text that ParseInteger rejects and an out-of-range number get
        // the same message, which names the option and the accepted range.
        const auto value = ParseInteger(pText);
        if (!value || *value < pMin || *value > pMax) {
            throw EUsageError(pOption + " needs a whole number from " + std::to_string(pMin)
                + " to " + std::to_string(pMax) + ", not \"" + pText + "\"");
        }
        return static_cast<int>(*value);
    }

    void ParseListen(const std::string& pText, TServerConfig& pConfig)
    {
        std::string host;
        std::string port;
        // A leading '[' marks a bracketed IPv6 host: "[::1]:8750" gives host "::1" and port
        // "8750".
        if (!pText.empty() && pText.front() == '[') {
            const auto close = pText.find("]:");
            if (close == std::string::npos) {
                throw EUsageError("--listen needs HOST:PORT, for IPv6 [ADDRESS]:PORT");
            }
            host = pText.substr(1, close - 1);
            port = pText.substr(close + 2);
        } else {
            const auto colon = pText.rfind(':');
            if (colon == std::string::npos || pText.find(':') != colon) {
                throw EUsageError("--listen needs HOST:PORT, for IPv6 [ADDRESS]:PORT");
            }
            host = pText.substr(0, colon);
            port = pText.substr(colon + 1);
        }
        if (host.empty()) {
            throw EUsageError("--listen needs a host");
        }
        pConfig.mHost = host;
        // Port 0 is accepted and leaves the choice of port to the system.
        pConfig.mPort = ParseNumber("--listen", port, 0, 65535);
    }

} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& pArguments)
{
    TCommandLine command;
    std::string db;
    // Options may come before or after the sub-command and are read in order, so a repeated option
    // such as --db or --listen keeps its last value.
    for (std::size_t i = 0; i < pArguments.size(); ++i) {
        std::string argument = pArguments[i];
        std::string value;
        bool hasValue = false;
        // Only arguments starting with "--" accept the name=value form: "--db=x.sqlite" becomes
        // argument "--db" with value "x.sqlite". Short options and positional arguments are never
        // split.
        if (argument.rfind("--", 0) == 0) {
            if (const auto equals = argument.find('='); equals != std::string::npos) {
                value = argument.substr(equals + 1);
                argument.resize(equals);
                hasValue = true;
            }
        }
        // next answers the inline value when there was one; otherwise it consumes the following
        // argument by advancing i, so the loop does not read that argument again.
        const auto next = [&]() -> std::string {
            if (hasValue) {
                return value;
            }
            if (i + 1 >= pArguments.size()) {
                throw EUsageError(argument + " needs a value");
            }
            return pArguments[++i];
        };
        // flag refuses an inline value, so "--quiet=1" is a usage error rather than being silently
        // accepted.
        const auto flag = [&] {
            if (hasValue) {
                throw EUsageError(argument + " takes no value");
            }
            return true;
        };
        if (argument == "--db") {
            db = next();
        } else if (argument == "--listen") {
            ParseListen(next(), command.mConfig);
        } else if (argument == "--tls-cert") {
            command.mConfig.mTlsCert = next();
        } else if (argument == "--tls-key") {
            command.mConfig.mTlsKey = next();
        } else if (argument == "--public-url") {
            command.mConfig.mPublicUrl = next();
            const auto& url = command.mConfig.mPublicUrl;
            if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
                throw EUsageError("--public-url must start with http:// or https://");
            }
        } else if (argument == "--delay") {
            // The accepted range runs from 1 second to 604800 seconds, which is one week.
            command.mConfig.mServerDelay = ParseNumber(argument, next(), 1, 7 * 24 * 3600);
        } else if (argument == "--session-days") {
            // Days become seconds in 64-bit arithmetic: 30 days gives 30 * 86400 = 2592000.
            command.mConfig.mSessionLifetime
                = std::int64_t { ParseNumber(argument, next(), 1, 3650) } * 24 * 3600;
        } else if (argument == "--feed-key") {
            command.mConfig.mFeedKeyPath = next();
        } else if (argument == "--threads") {
            command.mConfig.mThreads = ParseNumber(argument, next(), 1, 256);
        } else if (argument == "--max-connections") {
            command.mConfig.mMaxConnections = ParseNumber(argument, next(), 1, 10000);
        } else if (argument == "--demo") {
            command.mDemo = flag();
        } else if (argument == "--quiet") {
            command.mConfig.mQuiet = flag();
        } else if (argument == "--help" || argument == "-h") {
            command.mHelp = true;
        } else if (argument == "--password-stdin") {
            command.mPasswordStdin = flag();
        } else if (argument == "--role") {
            command.mRole = next();
            // The role is checked here so that a bad --role fails before any sub-command opens the
            // database; the text is kept and converted again in AddMember.
            if (!RoleFromName(command.mRole)) {
                throw EUsageError("--role is member or reader");
            }
        } else if (argument == "--notes") {
            command.mNotes = next();
        } else if (argument == "--notes-file") {
            command.mNotesFile = next();
        } else if (argument.rfind("-", 0) == 0 && argument.size() > 1) {
            throw EUsageError("unknown option " + argument + " (see --help)");
        } else if (command.mCommand.empty()) {
            if (argument != "add-user" && argument != "add-member" && argument != "add-release"
                && argument != "set-password") {
                throw EUsageError("unknown command " + argument + " (see --help)");
            }
            command.mCommand = argument;
        } else {
            command.mArguments.push_back(argument);
        }
    }
    // The default path is computed only when --db was absent or given an empty value.
    command.mConfig.mDbPath = db.empty() ? DefaultDatabasePath() : db;
    // Expected positional counts: 0 for serving, 2 for add-member (EMAIL TEAM), 3 for add-release
    // (VERSION BUILD INSTALLER), and 1 (EMAIL) for add-user and set-password.
    const std::size_t wanted = command.mCommand.empty() ? 0
        : command.mCommand == "add-member"              ? 2
        : command.mCommand == "add-release"             ? 3
                                                        : 1;
    // --help skips this check so it works on any partial command line. With no sub-command the
    // count differs from 0 only when a stray argument exists, so front() is always safe here.
    if (command.mArguments.size() != wanted && !command.mHelp) {
        throw EUsageError(command.mCommand.empty()
                ? "unexpected argument " + command.mArguments.front()
                : command.mCommand + " takes " + std::to_string(wanted)
                    + " argument(s) (see --help)");
    }
    // Notes given with any other command, serving included, are refused instead of being ignored.
    if (command.mCommand != "add-release"
        && (!command.mNotes.empty() || !command.mNotesFile.empty())) {
        throw EUsageError("--notes and --notes-file belong to add-release");
    }
    return command;
}

namespace {

    // The password of add-user / set-password: the first line of stdin, or a generated one.
    std::optional<std::string> ObtainPassword(
        const TCommandLine& pCommand, std::istream& pIn, std::ostream& pErr, bool& pGenerated)
    {
        // Without --password-stdin a 16-character random password is made and stdin is never read.
        pGenerated = !pCommand.mPasswordStdin;
        if (pGenerated) {
            return RandomPassword(16);
        }
        std::string password;
        std::getline(pIn, password);
        // Strips a trailing carriage return, so a password piped from a CRLF file does not gain an
        // invisible character.
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
        // A password with fewer than 8 code points, more than 1024 bytes or invalid UTF-8 is
        // refused before anything reaches the store.
        if (CodePointCount(password) < 8 || password.size() > 1024 || !IsValidUtf8(password)) {
            pErr << "The password needs 8 to 1024 bytes of UTF-8 text.\n";
            return std::nullopt;
        }
        return password;
    }

    std::optional<std::string> ValidEmail(const std::string& pText, std::ostream& pErr)
    {
        // The address is normalised before it is checked, and the normalised form is what every
        // later store call receives.
        const std::string email = NormaliseEmail(pText);
        if (!IsValidEmail(email)) {
            pErr << "\"" << pText << "\" is not a valid e-mail address.\n";
            return std::nullopt;
        }
        return email;
    }

    int AddUser(const TCommandLine& pCommand, TServerStore& pStore, std::istream& pIn,
        std::ostream& pOut, std::ostream& pErr)
    {
        const auto email = ValidEmail(pCommand.mArguments[0], pErr);
        bool generated = false;
        // The e-mail is checked first, so an invalid address fails without reading stdin. Both
        // helpers have already printed their message, so only the exit code is left to give.
        const auto password = email ? ObtainPassword(pCommand, pIn, pErr, generated) : std::nullopt;
        if (!password) {
            return 1;
        }
        // A false answer from CreateUser is reported as an address that already has a user.
        if (!pStore.CreateUser(*email, *password)) {
            pErr << "A user with the e-mail address " << *email << " exists already.\n";
            return 1;
        }
        pOut << "Added the user " << *email << " with the team \"Personal\".\n";
        // Only a generated password is printed; one read from stdin is never echoed.
        if (generated) {
            pOut << "Password: " << *password << "\n";
        }
        return 0;
    }

    int SetPassword(const TCommandLine& pCommand, TServerStore& pStore, std::istream& pIn,
        std::ostream& pOut, std::ostream& pErr)
    {
        const auto email = ValidEmail(pCommand.mArguments[0], pErr);
        bool generated = false;
        const auto password = email ? ObtainPassword(pCommand, pIn, pErr, generated) : std::nullopt;
        if (!password) {
            return 1;
        }
        // A false answer from SetPassword is reported as an unknown address.
        if (!pStore.SetPassword(*email, *password)) {
            pErr << "There is no user with the e-mail address " << *email << ".\n";
            return 1;
        }
        pOut << "New password set for " << *email << "; their sessions have ended.\n";
        if (generated) {
            pOut << "Password: " << *password << "\n";
        }
        return 0;
    }

    int AddMember(
        const TCommandLine& pCommand, TServerStore& pStore, std::ostream& pOut, std::ostream& pErr)
    {
        const auto email = ValidEmail(pCommand.mArguments[0], pErr);
        // FindUser runs only for a valid address. When the address is invalid, ValidEmail has
        // already printed, so only the missing-user case prints here.
        const auto userId = email ? pStore.FindUser(*email) : std::nullopt;
        if (!userId) {
            if (email) {
                pErr << "There is no user with the e-mail address " << *email << ".\n";
            }
            return 1;
        }
        const std::string& team = pCommand.mArguments[1];
        std::int64_t teamId = 0;
        // A positive whole number is taken as a team id that must exist. Anything else, including
        // "0" or "-3", is treated as a team name.
        if (const auto id = ParseInteger(team); id && *id > 0) {
            if (!pStore.TeamName(*id)) {
                pErr << "There is no team with the id " << *id << ".\n";
                return 1;
            }
            teamId = *id;
        } else {
            // A name must be non-empty UTF-8 with no control characters and at most 100 code
            // points.
            if (team.empty() || !IsValidUtf8(team) || HasControlCharacter(team)
                || CodePointCount(team) > 100) {
                pErr << "A team name is one line of 1 to 100 characters.\n";
                return 1;
            }
            const auto found = pStore.FindTeams(team);
            // More than one match is ambiguous, so the operator must give the id instead. No match
            // creates a team with that name and reports its new id.
            if (found.size() > 1) {
                pErr << "Several teams are called \"" << team
                     << "\"; give the team's id instead.\n";
                return 1;
            }
            if (found.empty()) {
                teamId = pStore.CreateTeam(team);
                pOut << "Made the team \"" << team << "\" (id " << teamId << ").\n";
            } else {
                teamId = found.front();
            }
        }
        // value_or falls back to rMember should the stored role text not convert.
        const TRole role = RoleFromName(pCommand.mRole).value_or(TRole::rMember);
        // The answer of SetMembership is not checked; the message reads the team name back from
        // the store.
        pStore.SetMembership(*userId, teamId, role);
        pOut << *email << " is now a " << RoleName(role) << " of the team \""
             << pStore.TeamName(teamId).value_or("") << "\" (id " << teamId << ").\n";
        return 0;
    }

    int AddRelease(
        const TCommandLine& pCommand, TServerStore& pStore, std::ostream& pOut, std::ostream& pErr)
    {
        TRelease release;
        try {
            // VERSION and BUILD each take 0 to 65535. A bad value is printed and answered with
            // exit 1 instead of escaping as a usage error.
            release.mVersion = ParseNumber("VERSION", pCommand.mArguments[0], 0, 65535);
            release.mBuild = ParseNumber("BUILD", pCommand.mArguments[1], 0, 65535);
        } catch (const EUsageError& error) {
            pErr << error.what() << "\n";
            return 1;
        }
        std::error_code error;
        // canonical resolves relative paths and symbolic links, so the stored path is absolute and
        // the published name is that of the real file. The error_code overloads keep a missing
        // file from throwing.
        const auto path = std::filesystem::canonical(pCommand.mArguments[2], error);
        if (error || !std::filesystem::is_regular_file(path, error)) {
            pErr << "The installer " << pCommand.mArguments[2] << " is not a readable file.\n";
            return 1;
        }
        release.mInstallerPath = path.string();
        release.mFileName = path.filename().string();
        if (!IsValidUtf8(release.mFileName) || HasControlCharacter(release.mFileName)) {
            pErr << "The installer's file name must be UTF-8 text without control characters.\n";
            return 1;
        }
        release.mNotes = pCommand.mNotes;
        // A notes file replaces any --notes text rather than adding to it. It is read in binary
        // mode so its bytes reach the UTF-8 check unchanged.
        if (!pCommand.mNotesFile.empty()) {
            std::ifstream in(pCommand.mNotesFile, std::ios::binary);
            if (!in) {
                pErr << "Cannot read the notes file " << pCommand.mNotesFile << ".\n";
                return 1;
            }
            release.mNotes.assign(
                std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (!IsValidUtf8(release.mNotes)) {
            pErr << "The release notes must be UTF-8 text.\n";
            return 1;
        }
        // The id that AddRelease answers is not used, and the size printed is read afresh from the
        // installer file.
        pStore.AddRelease(release);
        pOut << "Release " << release.mVersion << "." << release.mBuild
             << " added: the update feed now offers " << release.mFileName << " ("
             << std::filesystem::file_size(path, error) << " bytes).\n";
        return 0;
    }

} // namespace

int RunAdminCommand(
    const TCommandLine& pCommand, std::istream& pIn, std::ostream& pOut, std::ostream& pErr)
{
    // Any std::exception thrown while preparing the folder, opening the store or running the
    // sub-command ends as exit 1 with the program name prefixed. Exit 2 is only for a command name
    // that no branch handles.
    try {
        PrepareDatabaseFolder(pCommand.mConfig.mDbPath);
        const auto opened = OpenServerStore(pCommand.mConfig.mDbPath, pCommand.mConfig.mHashCost,
            pCommand.mConfig.mSessionLifetime);
        // The store stays open for the whole sub-command because every branch returns inside this
        // scope.
        TServerStore& store = *opened;
        if (pCommand.mCommand == "add-user") {
            return AddUser(pCommand, store, pIn, pOut, pErr);
        }
        if (pCommand.mCommand == "set-password") {
            return SetPassword(pCommand, store, pIn, pOut, pErr);
        }
        if (pCommand.mCommand == "add-member") {
            return AddMember(pCommand, store, pOut, pErr);
        }
        if (pCommand.mCommand == "add-release") {
            return AddRelease(pCommand, store, pOut, pErr);
        }
        pErr << "Unknown command " << pCommand.mCommand << ".\n";
        return 2;
    } catch (const std::exception& error) {
        pErr << "snipvault-server: " << error.what() << "\n";
        return 1;
    }
}

} // namespace snipvault::server
