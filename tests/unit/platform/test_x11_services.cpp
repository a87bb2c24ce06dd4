// The system services of a Linux session, without a display: launch at login, the settings
// file, the installer's folder and run mark, and programs.

#include "platform/x11/cX11SystemServices.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace snipvault {
namespace {

    QString AutostartFile()
    {
        // The tests expect the entry under the user's config folder as
        // autostart/snipvault.desktop, whatever display name is passed in.
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/autostart/snipvault.desktop");
    }

    QStringList EntryLines()
    {
        // A file that cannot be opened fails the current test through the expectation and then
        // yields an empty list. Callers check for that before reading the first line.
        QFile file(AutostartFile());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Reads an Exec value back the way a Desktop Entry launcher does: string escapes first,
    // then the quoting rules, then %% -> %. Answers the arguments.
    QStringList ParseExec(const QString& pValue)
    {
        // First pass: Desktop Entry string escapes. \s, \n, \t and \r become their characters, and
        // any other escaped character stands for itself, so a doubled backslash becomes one. A
        // lone backslash at the very end is kept as it is.
        QString text;
        for (qsizetype i = 0; i < pValue.size(); ++i) {
            if (pValue[i] == u'\\' && i + 1 < pValue.size()) {
                const QChar next = pValue[++i];
                text += next == u's' ? QChar(u' ')
                    : next == u'n'   ? QChar(u'\n')
                    : next == u't'   ? QChar(u'\t')
                    : next == u'r'   ? QChar(u'\r')
                                     : next;
            } else {
                text += pValue[i];
            }
        }
        // Second pass: split on plain spaces, honouring double quotes. An opening quote sets
        // inArg, so a quoted empty string still counts as one argument. Runs of spaces never yield
        // empty arguments.
        QStringList args;
        QString current;
        bool quoted = false;
        bool inArg = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar ch = text[i];
            if (quoted) {
                // Inside quotes a backslash may escape only ", `, $ or backslash. Anything else
                // flags the entry as malformed. Example: the file text "/tmp/back\\\\slash" (four
                // backslashes) becomes two after the first pass, and here a single backslash.
                if (ch == u'\\' && i + 1 < text.size()) {
                    const QChar next = text[i + 1];
                    EXPECT_TRUE(QStringLiteral("\"`$\\").contains(next)) << "bad escape";
                    current += next;
                    ++i;
                } else if (ch == u'"') {
                    quoted = false;
                } else {
                    current += ch;
                }
            } else if (ch == u'"') {
                quoted = true;
                inArg = true;
            } else if (ch == u' ') {
                if (inArg) {
                    args << current;
                }
                current.clear();
                inArg = false;
            } else {
                // Outside quotes, tabs, newlines and shell-like characters are reserved. Their
                // presence means the writer forgot to quote, so every path in the cases below must
                // end up inside quotes.
                EXPECT_FALSE(QStringLiteral("\t\n'\\><~|&;$*?#()`").contains(ch))
                    << "reserved character outside quotes";
                current += ch;
                inArg = true;
            }
        }
        EXPECT_FALSE(quoted) << "unterminated quote";
        if (inArg) {
            args << current;
        }
        // Percent unescaping comes last, after quoting, so "100%%" in the file yields the argument
        // "100%".
        for (QString& arg : args) {
            arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
        }
        return args;
    }

    class LaunchAtLoginTest : public ::testing::Test {
    protected:
        // Each test starts without the entry, so a file left by an earlier test or run cannot make
        // an assertion pass.
        void SetUp() override { QFile::remove(AutostartFile()); }

        TX11SystemServices mServices;
    };

    TEST_F(LaunchAtLoginTest, WritesAValidEntryThatStartsExactlyThatPath)
    {
        // mPath is what the entry must launch. mExec is the raw text expected after "Exec=".
        struct Case {
            QString mPath;
            QString mExec; // as it must stand in the file
        };
        // Each case is written over the same file in turn. Quotes, $, backticks and backslashes
        // get a backslash inside the quotes, and that backslash is doubled again by the string
        // escaping. Example: a path holding $HOME appears in the file as \\$HOME. A newline
        // appears as \n, and % as %%. Characters like ;, & and # are left alone because they sit
        // inside quotes.
        const Case cases[] = {
            { QStringLiteral("/usr/bin/snipvault"), QStringLiteral("\"/usr/bin/snipvault\"") },
            { QStringLiteral("/opt/Snip Vault/bin/snipvault"),
                QStringLiteral("\"/opt/Snip Vault/bin/snipvault\"") },
            { QStringLiteral("/home/a\"b/$HOME/`id`/snipvault"),
                QStringLiteral("\"/home/a\\\\\"b/\\\\$HOME/\\\\`id\\\\`/snipvault\"") },
            { QStringLiteral("/tmp/back\\slash/snipvault"),
                QStringLiteral("\"/tmp/back\\\\\\\\slash/snipvault\"") },
            { QStringLiteral("/tmp/100%/it's;here&(x)#/snipvault"),
                QStringLiteral("\"/tmp/100%%/it's;here&(x)#/snipvault\"") },
            { QStringLiteral("/tmp/new\nline/snipvault"),
                QStringLiteral("\"/tmp/new\\nline/snipvault\"") },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mPath.toStdString());
            ASSERT_TRUE(mServices.SetLaunchAtLogin(c.mPath, QStringLiteral("Snipvault"), true));
            const QStringList lines = EntryLines();
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_EQ(lines.first(), QStringLiteral("[Desktop Entry]"));
            EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
            EXPECT_TRUE(lines.contains(QStringLiteral("Name=Snipvault")));
            const QStringList execs = lines.filter(QRegularExpression(QStringLiteral("^Exec=")));
            // Exactly one Exec line proves the file was rewritten and not appended to across
            // cases.
            ASSERT_EQ(execs.size(), 1);
            // mid(5) drops the "Exec=" prefix.
            const QString exec = execs.first().mid(5);
            EXPECT_EQ(exec, c.mExec);
            // Checks that the exact text round-trips through launcher parsing to the single
            // original path, not just that it matches the expected text.
            EXPECT_EQ(ParseExec(exec), QStringList { c.mPath });
        }
    }

    TEST_F(LaunchAtLoginTest, DisablingRemovesTheEntryAndIsQuietWhenMissing)
    {
        const QString folder = QFileInfo(AutostartFile()).path();
        QDir().mkpath(folder);
        // An unrelated entry in the same folder must survive disabling, so removal is limited to
        // the program's own file.
        QFile other(folder + QStringLiteral("/other.desktop"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.close();

        const QString exe = QStringLiteral("/usr/bin/snipvault");
        const QString name = QStringLiteral("Snipvault");
        ASSERT_TRUE(mServices.SetLaunchAtLogin(exe, name, true));
        ASSERT_TRUE(QFile::exists(AutostartFile()));
        EXPECT_TRUE(mServices.SetLaunchAtLogin(exe, name, false));
        EXPECT_FALSE(QFile::exists(AutostartFile()));
        // Disabling when no entry exists still reports success.
        EXPECT_TRUE(mServices.SetLaunchAtLogin(exe, name, false));
        EXPECT_FALSE(QFile::exists(AutostartFile()));
        EXPECT_TRUE(QFile::exists(other.fileName()));

        // Enabling makes the autostart folder when it is missing.
        QDir(folder).removeRecursively();
        EXPECT_TRUE(mServices.SetLaunchAtLogin(exe, name, true));
        EXPECT_TRUE(QFile::exists(AutostartFile()));
    }

    TEST_F(LaunchAtLoginTest, RefusesNamesThatAreNoPlainFileNameAndUnwritableFolders)
    {
        const QString exe = QStringLiteral("/usr/bin/snipvault");
        const QString folder = QFileInfo(AutostartFile()).path();
        // Empty names, names with separators or a leading dot, and names with a newline are all
        // expected to be rejected. A newline would let a name inject its own Exec line.
        for (const QString& name :
            { QString(), QStringLiteral("../snipvault"), QStringLiteral("a/b"),
                QStringLiteral(".hidden"), QStringLiteral("Snip\nExec=/bin/evil") }) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_FALSE(mServices.SetLaunchAtLogin(exe, name, true));
        }
        // The rejected calls must leave no file in the autostart folder. They must also leave no
        // snipvault.desktop one level up, where "../snipvault" could have landed.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
        EXPECT_FALSE(
            QFile::exists(QFileInfo(folder).path() + QStringLiteral("/snipvault.desktop")));

        // A file where the autostart folder should be: the entry cannot be made.
        QDir(folder).removeRecursively();
        {
            // A plain file at the folder's path makes creating the folder fail. Enabling must then
            // report failure instead of succeeding silently.
            QFile blocker(folder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        EXPECT_FALSE(mServices.SetLaunchAtLogin(exe, QStringLiteral("Snipvault"), true));
        ASSERT_TRUE(QFile::remove(folder));
    }

    TEST(X11Services, SettingsLiveInTheConfigFolderAndDataInTheCacheFolder)
    {
        TX11SystemServices services;
        const QString config
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        // Both separator styles and a trailing separator are accepted. The last name of the root
        // gives both the subfolder and the .ini file name.
        EXPECT_EQ(services.OpenSettingsStore(QStringLiteral("\\Software\\Snipvault"))->Location(),
            config + QStringLiteral("/Snipvault/Snipvault.ini"));
        EXPECT_EQ(services.OpenSettingsStore(QStringLiteral("/Software/Other/"))->Location(),
            config + QStringLiteral("/Other/Other.ini"));
        // Application data lives under the test home's .cache folder. The temporary folder follows
        // Qt's tempPath.
        EXPECT_EQ(services.AppDataFolder(), test::TestHome() + QStringLiteral("/.cache"));
        EXPECT_EQ(services.TempFolder(), QDir::tempPath());
    }

    TEST(X11Services, IniStoreKeepsTextNumbersAndBytesAndReportsAFailedWrite)
    {
        TX11SystemServices services;
        const QString root = QStringLiteral("\\Software\\StoreTest");
        {
            // This store is dropped at the end of the block after Flush. The store opened below
            // must then read what reached the file.
            const auto store = services.OpenSettingsStore(root);
            EXPECT_TRUE(store->WriteText(
                QStringLiteral("S"), QStringLiteral("T"), QStringLiteral("Ctrl + Alt + V")));
            EXPECT_TRUE(store->WriteInteger(QStringLiteral("S"), QStringLiteral("N"), -5));
            // The bytes include a NUL and 0xff, so the value cannot survive as plain text.
            EXPECT_TRUE(
                store->WriteBinary(QString(), QStringLiteral("B"), QByteArray("\0\xff", 2)));
            // Before it is written out, a number reads back as a number.
            EXPECT_EQ(store->Read(QStringLiteral("S"), QStringLiteral("N")).mKind,
                TStoredValue::TKind::Integer);
            // Flush reports whether the data reached the file. Later reads depend on this write.
            ASSERT_TRUE(store->Flush());
        }
        const auto store = services.OpenSettingsStore(root);
        const TStoredValue text = store->Read(QStringLiteral("S"), QStringLiteral("T"));
        EXPECT_EQ(text.mKind, TStoredValue::TKind::Text);
        EXPECT_EQ(text.mText, QStringLiteral("Ctrl + Alt + V"));
        // INI keeps no kinds: after a restart the number comes back as its text (within one
        // process QSettings may still hold it as a number); either way it reads as -5.
        const TStoredValue number = store->Read(QStringLiteral("S"), QStringLiteral("N"));
        // Either outcome is accepted, as the comment above explains, but both must carry -5.
        EXPECT_TRUE(number.mKind == TStoredValue::TKind::Text
                ? number.mText == QStringLiteral("-5")
                : number.mKind == TStoredValue::TKind::Integer && number.mInteger == -5);
        const TStoredValue bytes = store->Read(QString(), QStringLiteral("B"));
        EXPECT_EQ(bytes.mKind, TStoredValue::TKind::Binary);
        EXPECT_EQ(bytes.mBytes, QByteArray("\0\xff", 2));
        EXPECT_EQ(store->Read(QStringLiteral("S"), QStringLiteral("None")).mKind,
            TStoredValue::TKind::Missing);
        // Deleting a value that does not exist is expected to be harmless. Only the read of T
        // afterwards is checked.
        store->DeleteValue(QStringLiteral("S"), QStringLiteral("T"));
        store->DeleteValue(QStringLiteral("S"), QStringLiteral("None"));
        EXPECT_EQ(store->Read(QStringLiteral("S"), QStringLiteral("T")).mKind,
            TStoredValue::TKind::Missing);

        // A folder where the file should be.
        const QString blocked = QFileInfo(
            services.OpenSettingsStore(QStringLiteral("\\Software\\Blocked"))->Location())
                                    .absoluteFilePath();
        // This store is opened only to learn the .ini path. A directory made at that path blocks
        // the file.
        ASSERT_TRUE(QDir().mkpath(blocked));
        const auto refused = services.OpenSettingsStore(QStringLiteral("\\Software\\Blocked"));
        refused->WriteText(QString(), QStringLiteral("K"), QStringLiteral("v"));
        // The write is accepted in memory, but Flush must report the failure. The blocking
        // directory must stay in place.
        EXPECT_FALSE(refused->Flush());
        EXPECT_TRUE(QFileInfo(blocked).isDir());
    }

    class InstallerFolderTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            static int sCounter = 0;
            // The static counter gives each test its own fresh temp-N folder under the test home.
            // TMPDIR points there, so the services' temporary folder is isolated per test.
            mTemp = test::TestHome() + QStringLiteral("/temp-%1").arg(++sCounter);
            QDir().mkpath(mTemp);
            mOldTemp = qgetenv("TMPDIR");
            qputenv("TMPDIR", QFile::encodeName(mTemp));
        }
        void TearDown() override { qputenv("TMPDIR", mOldTemp); }

        QString mTemp;
        QByteArray mOldTemp;
        TX11SystemServices mServices;
    };

    TEST_F(InstallerFolderTest, FolderIsPrivateToTheUser)
    {
        const QString folder = mServices.InstallerFolder();
        ASSERT_FALSE(folder.isEmpty());
        // The installer folder must sit directly inside the temporary folder.
        EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(mTemp).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(folder).isDir());
        // No group or other permission bit may be set on the folder.
        EXPECT_EQ(QFileInfo(folder).permissions()
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                    | QFile::WriteOther | QFile::ExeOther),
            0);
        // The folder comes back empty.
        EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        // Asking again must give back the same path.
        EXPECT_EQ(mServices.InstallerFolder(), folder) << "the same folder the next time";

        // Made open to everyone in between: closed again.
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
        // When the folder is asked for again, its permissions are checked and narrowed once more.
        EXPECT_EQ(mServices.InstallerFolder(), folder);
        EXPECT_EQ(QFileInfo(folder).permissions() & QFile::WriteOther, 0);
    }

    TEST_F(InstallerFolderTest, FolderPlantedByOthersIsRefused)
    {
        const QString folder = mServices.InstallerFolder();
        ASSERT_FALSE(folder.isEmpty());
        ASSERT_TRUE(QDir(folder).removeRecursively());

        // A link in its place, to a folder of the user's: refused, and the target left alone.
        const QString target = mTemp + QStringLiteral("/elsewhere");
        ASSERT_TRUE(QDir().mkdir(target));
        // The target is readable by others, so tightening through the link would show up below.
        QFile::setPermissions(target, QFileDevice::Permissions(0x7755));
        ASSERT_TRUE(QFile::link(target, folder));
        EXPECT_TRUE(mServices.InstallerFolder().isEmpty());
        // The target still has ReadOther, which shows the refusal did not change permissions
        // through the link.
        EXPECT_NE(QFileInfo(target).permissions() & QFile::ReadOther, 0);
        ASSERT_TRUE(QFile::remove(folder));

        // A file in its place.
        {
            QFile file(folder);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_TRUE(mServices.InstallerFolder().isEmpty());
        ASSERT_TRUE(QFile::remove(folder));

        // No temporary folder at all.
        qputenv("TMPDIR", QFile::encodeName(mTemp + QStringLiteral("/missing")));
        // When TMPDIR names a folder that does not exist, both the temporary folder and the
        // installer folder come back empty instead of being created.
        EXPECT_TRUE(mServices.TempFolder().isEmpty());
        EXPECT_TRUE(mServices.InstallerFolder().isEmpty());
    }

    TEST_F(InstallerFolderTest, FolderOwnedBySomeoneElseIsRefused)
    {
        const QString folder = mServices.InstallerFolder();
        ASSERT_FALSE(folder.isEmpty());
        // Only the superuser can hand a folder to another user; others skip this check.
        if (QFileInfo(folder).ownerId() != 0
            || QProcess::execute(QStringLiteral("chown"), { QStringLiteral("65534"), folder })
                != 0) {
            GTEST_SKIP() << "needs to run as the superuser";
        }
        EXPECT_TRUE(mServices.InstallerFolder().isEmpty());
    }

    TEST_F(InstallerFolderTest, InstallerIsMadeExecutable)
    {
        const QString path = mTemp + QStringLiteral("/snipvaultsetup.exe");
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
        }
        // The file starts with owner read and write only, so the executable check below depends on
        // MakeExecutable.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(mServices.MakeExecutable(path));
        EXPECT_TRUE(QFileInfo(path).isExecutable());
        // A missing file yields false.
        EXPECT_FALSE(mServices.MakeExecutable(mTemp + QStringLiteral("/none")));
    }

    // Waits up to 5 s for pPath to appear, then answers its lines.
    QStringList WaitForLines(const QString& pPath)
    {
        // Up to 500 polls of 10 ms each gives the 5 s limit.
        for (int i = 0; i < 500 && !QFile::exists(pPath); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        QFile file(pPath);
        if (!file.open(QIODevice::ReadOnly)) {
            // The placeholder line makes the caller's size check fail with a readable message
            // instead of an empty list.
            return { QStringLiteral("<nothing recorded>") };
        }
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    TEST(X11Services, ProgramsStartWithoutAShellInTheGivenFolder)
    {
        TX11SystemServices services;
        QTemporaryDir work;
        const QString record = work.filePath(QStringLiteral("ran"));
        // With sh -c the script is followed by $0, here the record path, and then $1. The script
        // writes pwd and $1 to "$0.tmp" and then renames it. The record therefore appears only
        // once both lines are written.
        const QStringList arguments { QStringLiteral("-c"),
            QStringLiteral("{ pwd; printf '%s\\n' \"$1\"; } > \"$0.tmp\"; mv \"$0.tmp\" \"$0\""),
            record, QStringLiteral("two words; $HOME `id`") };
        ASSERT_TRUE(services.StartProgram(QStringLiteral("/bin/sh"), arguments, work.path()));
        // StartProgram is expected to return before the child finishes, so the test polls for the
        // record file.
        const QStringList lines = WaitForLines(record);
        ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
        // The paths are compared in canonical form because the temporary folder's path may pass
        // through symbolic links.
        EXPECT_EQ(QDir(lines[0]).canonicalPath(), QDir(work.path()).canonicalPath());
        // The fourth argument holds spaces, a semicolon, $HOME and backticks. It arriving
        // unchanged as a single $1 shows that no shell split or expanded it.
        EXPECT_EQ(lines[1], arguments[3]);
        EXPECT_FALSE(
            services.StartProgram(work.filePath(QStringLiteral("no-such")), {}, work.path()));
        // A missing program and an empty program path both report failure.
        EXPECT_FALSE(services.StartProgram(QString(), {}, work.path()));
    }

} // namespace
} // namespace snipvault
