/*
 * Checks the desktop entry that SetLaunchAtLogin writes into the autostart folder under the
 * generic config location. Every case must give a file whose single Exec line ParseExec turns back
 * into exactly one argument, the given path, however odd its characters. Disabling must delete
 * only that file and must stay silent when it is gone. SetUp deletes the entry first, so each test
 * starts without one.
 */
#include "service/pGlobal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

namespace snipvault {
namespace {

    QString AutostartFile()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/autostart/snipvault.desktop");
    }

    QStringList EntryLines()
    {
        QFile file(AutostartFile());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // SkipEmptyParts drops the empty piece after the final newline and any blank lines.
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Reads an Exec value back the way a Desktop Entry launcher does: string escapes first,
    // then the quoting rules, then %% -> %. Answers the arguments.
    QStringList ParseExec(const QString& pValue)
    {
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
        // Second pass: unquoted spaces split arguments, and double quotes group text.
        QStringList args;
        QString current;
        bool quoted = false;
        bool inArg = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar ch = text[i];
            if (quoted) {
                // Inside quotes a backslash may only escape a double quote, backtick, dollar or
                // backslash; anything else is flagged as a bad escape.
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
                // inArg is set on the opening quote, so "" still yields an empty argument.
                inArg = true;
            } else if (ch == u' ') {
                if (inArg) {
                    args << current;
                }
                current.clear();
                inArg = false;
            } else {
                // These characters are reserved and must not appear outside quotes.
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
        for (QString& arg : args) {
            // %% becomes % only after splitting, because a single % would start a field code.
            arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
        }
        return args;
    }

    class LaunchAtLoginTest : public ::testing::Test {
    protected:
        void SetUp() override { QFile::remove(AutostartFile()); }
    };

    TEST_F(LaunchAtLoginTest, WritesAValidEntryThatStartsExactlyThatPath)
    {
        struct Case {
            QString mPath;
            QString mExec; // as it must stand in the file
        };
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
            SetLaunchAtLogin(c.mPath, QStringLiteral("Snipvault"), true);
            const QStringList lines = EntryLines();
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_EQ(lines.first(), QStringLiteral("[Desktop Entry]"));
            EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
            EXPECT_TRUE(lines.contains(QStringLiteral("Name=Snipvault")));
            // Exactly one Exec line is allowed, so a launcher cannot take a different one.
            const QStringList execs = lines.filter(QRegularExpression(QStringLiteral("^Exec=")));
            ASSERT_EQ(execs.size(), 1);
            // mid(5) drops the "Exec=" prefix.
            const QString exec = execs.first().mid(5);
            EXPECT_EQ(exec, c.mExec);
            EXPECT_EQ(ParseExec(exec), QStringList { c.mPath });
        }
    }

    TEST_F(LaunchAtLoginTest, DisablingRemovesTheEntryAndIsQuietWhenMissing)
    {
        // A neighbouring entry shows that disabling deletes only this program's file.
        const QString folder = QFileInfo(AutostartFile()).path();
        QDir().mkpath(folder);
        QFile other(folder + QStringLiteral("/other.desktop"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.close();

        SetLaunchAtLogin(QStringLiteral("/usr/bin/snipvault"), QStringLiteral("Snipvault"), true);
        ASSERT_TRUE(QFile::exists(AutostartFile()));
        SetLaunchAtLogin(QStringLiteral("/usr/bin/snipvault"), QStringLiteral("Snipvault"), false);
        EXPECT_FALSE(QFile::exists(AutostartFile()));
        // Disabling again with no file present must neither fail nor touch other.desktop.
        SetLaunchAtLogin(QStringLiteral("/usr/bin/snipvault"), QStringLiteral("Snipvault"), false);
        EXPECT_FALSE(QFile::exists(AutostartFile()));
        EXPECT_TRUE(QFile::exists(other.fileName()));

        // Enabling makes the autostart folder when it is missing.
        QDir(folder).removeRecursively();
        SetLaunchAtLogin(QStringLiteral("/usr/bin/snipvault"), QStringLiteral("Snipvault"), true);
        EXPECT_TRUE(QFile::exists(AutostartFile()));
    }

} // namespace
} // namespace snipvault
