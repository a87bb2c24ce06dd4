/*
 * Checks that TSnipvaultPrefs loads every setting when constructed, counting that start in
 * RunCount, and saves them all back when destroyed. PrefsTest works on the INI file at IniPath:
 * WriteIni plants hand-made content, and ReadIniLines checks the raw saved text. TypedStoreTest
 * points the system services at a fake with a typed store, to check how value kinds are read, kept
 * and replaced. Further tests cover environment overrides of the two addresses, stores that refuse
 * writes, and two processes saving the same file at once.
 */
#include "platform/fake/cFakeSystemServices.h"
#include "settings/cPrefs.h"
#include "settings/cSnipvaultPrefs.h"

#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace snipvault {
namespace {

    QString IniPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Snipvault/Snipvault.ini");
    }

    // Writes the store by hand. Each write gets a distinct time stamp so that QSettings' cache of
    // the file can never mistake it for the previous one.
    void WriteIni(const QByteArray& pText)
    {
        // Static, so every call in the run gets a later time than the one before: one second more
        // each time.
        static qint64 stamp = 1'600'000'000;
        // The folder may not exist yet; SetUp removes only the file.
        QDir().mkpath(QFileInfo(IniPath()).path());
        QFile file(IniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(pText);
        file.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp), QFileDevice::FileModificationTime);
    }

    // "Section/key" -> the raw text after '=' as it lies in the INI file; root keys are in
    // "General". Fails the test on any line that is not a section, a key=value pair or empty.
    QMap<QString, QString> ReadIniLines()
    {
        QMap<QString, QString> result;
        QFile file(IniPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QString section;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray& raw : lines) {
            // trimmed() also strips a CR left by the split.
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty()) {
                continue;
            }
            if (line.startsWith(u'[') && line.endsWith(u']')) {
                // Keys before any header map to "/key"; root keys written by QSettings sit under
                // [General], hence "General/Clipboard1".
                section = line.mid(1, line.size() - 2);
                continue;
            }
            const qsizetype eq = line.indexOf(u'=');
            EXPECT_GT(eq, 0) << "malformed line: " << line.toStdString();
            if (eq > 0) {
                // Only the first '=' splits, so values that contain '=' themselves, like
                // PasteKeys, stay whole.
                result.insert(section + u'/' + line.left(eq), line.mid(eq + 1));
            }
        }
        return result;
    }

    class PrefsTest : public ::testing::Test {
    protected:
        // Each test starts with no INI file and no address overrides, so values come from defaults
        // or from what the test writes.
        void SetUp() override
        {
            QFile::remove(IniPath());
            unsetenv("SNIPVAULT_SERVICE_URL");
            unsetenv("SNIPVAULT_WEBSITE_URL");
        }
        void TearDown() override
        {
            unsetenv("SNIPVAULT_SERVICE_URL");
            unsetenv("SNIPVAULT_WEBSITE_URL");
        }
    };

    struct LoadedValues {
        QString mHotKey;
        bool mLaunchAtLogin;
        int32_t mShowLocalClips;
        bool mHideWindowAfterPaste;
        int32_t mRunCount;
    };

    void ExpectLoaded(const TSnipvaultPrefs& pPrefs, const LoadedValues& pWant)
    {
        EXPECT_EQ(pPrefs.HotKey(), pWant.mHotKey);
        EXPECT_EQ(pPrefs.LaunchAtLogin(), pWant.mLaunchAtLogin);
        EXPECT_EQ(pPrefs.ShowLocalClips(), pWant.mShowLocalClips);
        EXPECT_EQ(pPrefs.HideWindowAfterPaste(), pWant.mHideWindowAfterPaste);
        EXPECT_EQ(pPrefs.RunCount(), pWant.mRunCount);
    }

    TEST_F(PrefsTest, FirstStartLoadsDefaultsAndSavesEverySettingAsText)
    {
        {
            TSnipvaultPrefs prefs;
            // RunCount is already 1 on a first start because loading counts the current start.
            ExpectLoaded(prefs, { QStringLiteral("Alt + Shift + O"), false, 0, false, 1 });
            EXPECT_EQ(prefs.ServerTimeStamp(), 0);
            EXPECT_EQ(prefs.ServiceURL(), QStringLiteral("http://127.0.0.1:8750"));
            EXPECT_EQ(prefs.WebsiteURL(), QStringLiteral("http://127.0.0.1:8750"));
            EXPECT_EQ(prefs.Ini().Location(), IniPath());
            // Set to show that the timestamp is not saved: the map below has no entry for it.
            prefs.SetServerTimeStamp(1234);
        }
        // Every setting is written even when unchanged: Booleans as "0", and an empty PasteKeys as
        // an empty value.
        const QMap<QString, QString> want {
            { QStringLiteral("Settings/HotKey"), QStringLiteral("Alt + Shift + O") },
            { QStringLiteral("Settings/LaunchAtLogin"), QStringLiteral("0") },
            { QStringLiteral("Settings/ShowLocalClips"), QStringLiteral("0") },
            { QStringLiteral("Settings/HideWindowAfterPaste"), QStringLiteral("0") },
            { QStringLiteral("Settings/PasteKeys"), QString() },
            { QStringLiteral("Settings/RunCount"), QStringLiteral("1") },
            { QStringLiteral("Settings/ServiceURL"), QStringLiteral("http://127.0.0.1:8750") },
            { QStringLiteral("Settings/WebsiteURL"), QStringLiteral("http://127.0.0.1:8750") },
        };
        EXPECT_EQ(ReadIniLines(), want); // the timestamp is never stored

        // Every later start counts one more, and changed values survive.
        {
            TSnipvaultPrefs prefs;
            EXPECT_EQ(prefs.RunCount(), 2);
            prefs.SetHotKey(QStringLiteral("Ctrl + Alt + V"));
            prefs.SetLaunchAtLogin(true);
            prefs.SetShowLocalClips(2);
            prefs.SetHideWindowAfterPaste(true);
        }
        TSnipvaultPrefs prefs;
        // Third start: the count goes on from 2 to 3, and all changes from the second start were
        // saved.
        ExpectLoaded(prefs, { QStringLiteral("Ctrl + Alt + V"), true, 2, true, 3 });
    }

    TEST_F(PrefsTest, HandStoredValuesLoadAndSaveBack)
    {
        struct Case {
            const char* mIni; // body of the [Settings] section
            LoadedValues mLoaded;
            const char* mKey; // one stored value to check after the save
            const char* mSaved;
        };
        const QString dflt = QStringLiteral("Alt + Shift + O");
        // Stored numbers are taken as they are and counted on, so -3 becomes -2 with no clamping.
        // HideWindowAfterPaste=2 reads as true and is saved back as 1. 2147483648 is one past
        // INT_MAX and so falls back to the default. In QSettings INI text, @ByteArray(...) reads
        // as a byte array and a comma-separated value as a list. Neither converts, so the default
        // is loaded and saved.
        const Case cases[] = {
            { "RunCount=5", { dflt, false, 0, false, 6 }, "RunCount", "6" },
            { "RunCount=-3", { dflt, false, 0, false, -2 }, "RunCount", "-2" },
            { "ShowLocalClips=7", { dflt, false, 7, false, 1 }, "ShowLocalClips", "7" },
            { "LaunchAtLogin=1", { dflt, true, 0, false, 1 }, "LaunchAtLogin", "1" },
            { "HideWindowAfterPaste=2", { dflt, false, 0, true, 1 }, "HideWindowAfterPaste", "1" },
            { "HotKey=Ctrl + Q", { QStringLiteral("Ctrl + Q"), false, 0, false, 1 }, "HotKey",
                "Ctrl + Q" },
            { "HotKey=", { QString(), false, 0, false, 1 }, "HotKey", "" },
            // Text that is no decimal 32-bit integer reads as the default.
            { "RunCount=abc", { dflt, false, 0, false, 1 }, "RunCount", "1" },
            { "RunCount=0x10", { dflt, false, 0, false, 1 }, "RunCount", "1" },
            { "RunCount=2147483648", { dflt, false, 0, false, 1 }, "RunCount", "1" },
            { "LaunchAtLogin=yes", { dflt, false, 0, false, 1 }, "LaunchAtLogin", "0" },
            { "ShowLocalClips=1.5", { dflt, false, 0, false, 1 }, "ShowLocalClips", "0" },
            // Values of a type that cannot be converted count as missing.
            { "HotKey=@ByteArray(Ctrl)", { dflt, false, 0, false, 1 }, "HotKey",
                "Alt + Shift + O" },
            { "HotKey=Ctrl, Q", { dflt, false, 0, false, 1 }, "HotKey", "Alt + Shift + O" },
            { "RunCount=@ByteArray(5)", { dflt, false, 0, false, 1 }, "RunCount", "1" },
            { "LaunchAtLogin=1, 1", { dflt, false, 0, false, 1 }, "LaunchAtLogin", "0" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mIni);
            // Each case replaces the whole file with a single setting.
            WriteIni(QByteArray("[Settings]\n") + c.mIni + '\n');
            {
                TSnipvaultPrefs prefs;
                ExpectLoaded(prefs, c.mLoaded);
            }
            const QMap<QString, QString> saved = ReadIniLines();
            EXPECT_EQ(saved.value(QStringLiteral("Settings/") + QLatin1String(c.mKey)),
                QString::fromUtf8(c.mSaved));
            // Whatever the file held, the save writes back all eight settings.
            EXPECT_EQ(saved.size(), 8);
        }
    }

    TEST_F(PrefsTest, PasteKeysWrittenByHandLoadAndSaveBackAsWritten)
    {
        // The text form as a user types it, unquoted and quoted; an entry the program cannot
        // read is kept in the store all the same.
        const char* const cases[][2] = {
            { "PasteKeys=xterm=Ctrl+V | st = shift+insert | bad",
                "xterm=Ctrl+V | st = shift+insert | bad" },
            { "PasteKeys=\"kitty=Ctrl+V;foot=Ctrl+V\"", "kitty=Ctrl+V;foot=Ctrl+V" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c[0]);
            WriteIni(QByteArray("[Settings]\n") + c[0] + '\n');
            {
                TSnipvaultPrefs prefs;
                EXPECT_EQ(prefs.PasteKeys(), QString::fromUtf8(c[1]));
            }
            TSnipvaultPrefs prefs;
            EXPECT_EQ(prefs.PasteKeys(), QString::fromUtf8(c[1]));
        }
    }

    TEST_F(PrefsTest, SaveKeepsOtherValuesOfTheStore)
    {
        // The account blobs share the store; saving the settings must not lose them.
        {
            // The store is named in registry form; an empty section means the root of the store.
            TRegistryIniFile ini(QStringLiteral("\\Software\\Snipvault"));
            // The length is passed explicitly so the NUL byte is part of the value.
            ini.WriteBinary(QString(), QStringLiteral("Clipboard1"), QByteArray("\x02\x00", 2));
            ini.WriteString(QStringLiteral("Other"), QStringLiteral("Key"), QStringLiteral("v"));
            EXPECT_TRUE(ini.Flush());
        }
        {
            TSnipvaultPrefs prefs;
            EXPECT_EQ(prefs.Ini().ReadBinary(QString(), QStringLiteral("Clipboard1")),
                QByteArray("\x02\x00", 2));
        }
        TRegistryIniFile ini(QStringLiteral("\\Software\\Snipvault"));
        EXPECT_EQ(
            ini.ReadBinary(QString(), QStringLiteral("Clipboard1")), QByteArray("\x02\x00", 2));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QStringLiteral("Key"), QString()),
            QStringLiteral("v"));
        // The preferences were saved into the same file without dropping the other values.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("RunCount"), 0), 1);
    }

    TEST_F(PrefsTest, BinaryValuesRoundTripAndOtherTypesReadAsEmpty)
    {
        TRegistryIniFile ini(QStringLiteral("\\Software\\Snipvault"));
        // Holds NUL and 0xff bytes, which a text conversion could lose.
        const QByteArray blob("\x02\x03\x41\x00\xff\x00\x0a\x00", 8);
        ini.WriteBinary(QString(), QStringLiteral("Clipboard2"), blob);
        ini.WriteString(QString(), QStringLiteral("Clipboard3"), QStringLiteral("text"));
        ASSERT_TRUE(ini.Flush());
        TRegistryIniFile again(QStringLiteral("\\Software\\Snipvault"));
        EXPECT_EQ(again.ReadBinary(QString(), QStringLiteral("Clipboard2")), blob);
        // A text value read as binary answers empty, just like a missing one.
        EXPECT_TRUE(again.ReadBinary(QString(), QStringLiteral("Clipboard3")).isEmpty());
        EXPECT_TRUE(again.ReadBinary(QString(), QStringLiteral("Missing")).isEmpty());
        EXPECT_TRUE(again.ValueExists(QString(), QStringLiteral("Clipboard3")));
        again.DeleteValue(QString(), QStringLiteral("Clipboard3"));
        // Deleting an absent value is a no-op.
        again.DeleteValue(QString(), QStringLiteral("Missing"));
        EXPECT_FALSE(again.ValueExists(QString(), QStringLiteral("Clipboard3")));
        EXPECT_TRUE(again.ValueExists(QString(), QStringLiteral("Clipboard2")));
    }

    // The settings in a store that keeps value kinds, as the Windows registry does (the fake's
    // typed store: Integer = REG_DWORD, Text = REG_SZ, Binary = REG_BINARY), so that the kind
    // rules can be checked on any system.
    class TypedStoreTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // The services point at this member, so TearDown must switch back to the shared fake
            // before the member is destroyed.
            mServices.mTypedStore = true;
            SetSystemServices(&mServices);
        }
        void TearDown() override { test::UseFakeSystemServices(); }

        static TStoredValue Text(const QString& pText)
        {
            TStoredValue value;
            value.mKind = TStoredValue::TKind::Text;
            value.mText = pText;
            return value;
        }
        static TStoredValue Integer(int32_t pNumber)
        {
            TStoredValue value;
            value.mKind = TStoredValue::TKind::Integer;
            value.mInteger = pNumber;
            return value;
        }
        static TStoredValue Binary(const QByteArray& pBytes)
        {
            TStoredValue value;
            value.mKind = TStoredValue::TKind::Binary;
            value.mBytes = pBytes;
            return value;
        }
        // The key under which the fake files a value of the Settings section.
        static QString Key(const char* pIdent)
        {
            return TFakeSystemServices::StoredKey(QStringLiteral("\\Software\\Snipvault"),
                QStringLiteral("Settings"), QString::fromLatin1(pIdent));
        }
        // The stored value as "kind:value", e.g. "dword:6" or "text:6"; "missing" when absent.
        QString Stored(const char* pIdent) const
        {
            const TStoredValue value = mServices.mStoredValues.value(Key(pIdent));
            switch (value.mKind) {
            case TStoredValue::TKind::Text:
                return QStringLiteral("text:") + value.mText;
            case TStoredValue::TKind::Integer:
                return QStringLiteral("dword:%1").arg(value.mInteger);
            case TStoredValue::TKind::Binary:
                return QStringLiteral("binary:") + QString::fromLatin1(value.mBytes.toHex());
            case TStoredValue::TKind::Missing:
                break;
            }
            return QStringLiteral("missing");
        }

        TFakeSystemServices mServices;
    };

    TEST_F(TypedStoreTest, ReadAndWriteFollowTheRegistryKindRules)
    {
        struct Case {
            const char* mName;
            std::optional<TStoredValue> mStored; // nullopt: no value
            int32_t mReadInt; // ReadInteger with default -1
            QString mReadText; // ReadString with default "d"
            QString mAfter; // Stored() after WriteInteger 6
        };
        // WriteInteger keeps a text value as text ("text:6") and otherwise stores a dword,
        // replacing a binary value. ReadInteger parses decimal text but gives the default for
        // other text and for binary. ReadString gives the default for anything but text.
        const Case cases[] = {
            { "missing", std::nullopt, -1, QStringLiteral("d"), QStringLiteral("dword:6") },
            { "dword", Integer(5), 5, QStringLiteral("d"), QStringLiteral("dword:6") },
            { "negative dword", Integer(-7), -7, QStringLiteral("d"), QStringLiteral("dword:6") },
            { "decimal text", Text(QStringLiteral("5")), 5, QStringLiteral("5"),
                QStringLiteral("text:6") },
            { "other text", Text(QStringLiteral("x")), -1, QStringLiteral("x"),
                QStringLiteral("text:6") },
            { "binary", Binary(QByteArray("\x05")), -1, QStringLiteral("d"),
                QStringLiteral("dword:6") },
        };
        const QString s = QStringLiteral("Settings");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mName);
            // Each case starts from a store that holds only its own value.
            mServices.mStoredValues.clear();
            if (c.mStored) {
                mServices.mStoredValues.insert(Key("V"), *c.mStored);
            }
            TRegistryIniFile ini(QStringLiteral("\\Software\\Snipvault"));
            EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("V"), -1), c.mReadInt);
            EXPECT_EQ(ini.ReadString(s, QStringLiteral("V"), QStringLiteral("d")), c.mReadText);
            // A value of any kind counts as existing, binary included.
            EXPECT_EQ(ini.ValueExists(s, QStringLiteral("V")), c.mStored.has_value());
            ini.WriteInteger(s, QStringLiteral("V"), 6);
            EXPECT_EQ(Stored("V"), c.mAfter);
        }
    }

    TEST_F(TypedStoreTest, PreferencesKeepTheValueKindsOfTheRegistry)
    {
        {
            TSnipvaultPrefs prefs;
            EXPECT_EQ(prefs.RunCount(), 1);
        }
        // A first start stores numbers as REG_DWORD and Booleans as the strings "0".
        EXPECT_EQ(Stored("RunCount"), QStringLiteral("dword:1"));
        EXPECT_EQ(Stored("ShowLocalClips"), QStringLiteral("dword:0"));
        EXPECT_EQ(Stored("LaunchAtLogin"), QStringLiteral("text:0"));
        EXPECT_EQ(Stored("HideWindowAfterPaste"), QStringLiteral("text:0"));
        EXPECT_EQ(Stored("HotKey"), QStringLiteral("text:Alt + Shift + O"));

        // Values made by hand: a REG_DWORD Boolean reads as true and is saved back as text; a
        // number stored as text stays text; a binary hotkey counts as missing.
        mServices.mStoredValues.insert(Key("LaunchAtLogin"), Integer(1));
        mServices.mStoredValues.insert(Key("RunCount"), Text(QStringLiteral("5")));
        mServices.mStoredValues.insert(Key("ShowLocalClips"), Integer(7));
        mServices.mStoredValues.insert(Key("HotKey"), Binary(QByteArray("Ctrl")));
        {
            TSnipvaultPrefs prefs;
            EXPECT_TRUE(prefs.LaunchAtLogin());
            // The count stored as text "5" goes to 6 and is saved back as text, as checked below.
            EXPECT_EQ(prefs.RunCount(), 6);
            EXPECT_EQ(prefs.ShowLocalClips(), 7);
            EXPECT_EQ(prefs.HotKey(), QStringLiteral("Alt + Shift + O"));
        }
        EXPECT_EQ(Stored("LaunchAtLogin"), QStringLiteral("text:1"));
        EXPECT_EQ(Stored("RunCount"), QStringLiteral("text:6"));
        EXPECT_EQ(Stored("ShowLocalClips"), QStringLiteral("dword:7"));
        EXPECT_EQ(Stored("HotKey"), QStringLiteral("text:Alt + Shift + O"));
    }

    TEST_F(TypedStoreTest, AStoreThatRefusesWritesLosesNothingAndStopsNothing)
    {
        mServices.mStoredValues.insert(Key("RunCount"), Integer(41));
        // From here on every write to the store fails.
        mServices.mStoreWritesFail = true;
        {
            TSnipvaultPrefs prefs;
            // Loading still counts the start in memory, 41 + 1 = 42.
            EXPECT_EQ(prefs.RunCount(), 42);
            EXPECT_FALSE(prefs.Ini().Flush());
        }
        EXPECT_EQ(Stored("RunCount"), QStringLiteral("dword:41"));
        // Nothing was stored: the old count stays and no other setting was added.
        EXPECT_EQ(mServices.mStoredValues.size(), 1);
    }

    TEST_F(PrefsTest, EnvironmentOverridesAddressesWithoutStoringThem)
    {
        // Three distinct addresses, so each answer shows where it came from.
        const QString stored = QStringLiteral("http://127.0.0.1:9000");
        const QString env = QStringLiteral("http://127.0.0.1:9999");
        const QString set = QStringLiteral("http://localhost:7000");
        struct Case {
            const char* mName;
            std::optional<QString> mEnv; // both variables; nullopt: unset
            bool mCallSetter;
            QString mAnswer;
            QString mSaved;
        };
        // An empty variable counts as unset. An override only changes the answer, never what is
        // saved. A setter call wins over the override and is saved.
        const Case cases[] = {
            { "no override", std::nullopt, false, stored, stored },
            { "override", env, false, env, stored },
            { "empty override", QString(), false, stored, stored },
            { "setter beats override", env, true, set, set },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mName);
            // Each case begins from the same stored addresses.
            WriteIni("[Settings]\nServiceURL=" + stored.toUtf8() + "\nWebsiteURL=" + stored.toUtf8()
                + "\n");
            if (c.mEnv) {
                setenv("SNIPVAULT_SERVICE_URL", c.mEnv->toUtf8().constData(), 1);
                setenv("SNIPVAULT_WEBSITE_URL", c.mEnv->toUtf8().constData(), 1);
            } else {
                unsetenv("SNIPVAULT_SERVICE_URL");
                unsetenv("SNIPVAULT_WEBSITE_URL");
            }
            {
                TSnipvaultPrefs prefs;
                if (c.mCallSetter) {
                    prefs.SetServiceURL(set);
                    prefs.SetWebsiteURL(set);
                }
                EXPECT_EQ(prefs.ServiceURL(), c.mAnswer);
                EXPECT_EQ(prefs.WebsiteURL(), c.mAnswer);
            }
            const QMap<QString, QString> saved = ReadIniLines();
            EXPECT_EQ(saved.value(QStringLiteral("Settings/ServiceURL")), c.mSaved);
            EXPECT_EQ(saved.value(QStringLiteral("Settings/WebsiteURL")), c.mSaved);
        }
    }

    TEST_F(PrefsTest, UnwritableStoreIsIgnored)
    {
        // A folder where the INI file should be: nothing can be written, nothing is thrown.
        QDir().mkpath(IniPath());
        {
            TSnipvaultPrefs prefs;
            EXPECT_EQ(prefs.RunCount(), 1);
            // Saving fails, and the constructor and destructor carry on without throwing.
            EXPECT_FALSE(prefs.Ini().Flush());
        }
        // The folder in the way survives the save.
        EXPECT_TRUE(QFileInfo(IniPath()).isDir());
        // Removed here; SetUp's QFile::remove would not delete a folder.
        QDir(IniPath()).removeRecursively();
    }

    TEST_F(PrefsTest, TwoProcessesLoadingAndSavingAtOnceKeepTheFileWhole)
    {
        // A root value written first, which the concurrent saves must not lose.
        const QByteArray blob("\x02\x02\x61\x00\x62\x00", 6);
        {
            TRegistryIniFile ini(QStringLiteral("\\Software\\Snipvault"));
            ini.WriteBinary(QString(), QStringLiteral("Clipboard1"), blob);
            ASSERT_TRUE(ini.Flush());
        }
        // Enough rounds per process for the loads and saves of both to overlap.
        const int rounds = 300;
        std::unique_ptr<QProcess> procs[2];
        const char* hotKeys[2] = { "Ctrl + 1", "Ctrl + 2" };
        for (int i = 0; i < 2; ++i) {
            procs[i] = std::make_unique<QProcess>();
            procs[i]->setProcessChannelMode(QProcess::ForwardedChannels);
            // Each helper saves a different hotkey, so the final file shows whose save came last.
            procs[i]->start(QStringLiteral(SNIPVAULT_PREFS_HELPER),
                { QString::number(rounds), QString::fromLatin1(hotKeys[i]) });
        }
        for (auto& proc : procs) {
            // Waits up to 120 seconds for each process.
            ASSERT_TRUE(proc->waitForFinished(120'000));
            EXPECT_EQ(proc->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(proc->exitCode(), 0);
        }

        const QMap<QString, QString> lines = ReadIniLines();
        // All eight settings are present, so no save left a partial file.
        for (const char* key : { "HotKey", "LaunchAtLogin", "ShowLocalClips",
                 "HideWindowAfterPaste", "PasteKeys", "RunCount", "ServiceURL", "WebsiteURL" }) {
            EXPECT_TRUE(lines.contains(QStringLiteral("Settings/") + QLatin1String(key))) << key;
        }
        EXPECT_TRUE(lines.contains(QStringLiteral("General/Clipboard1")));
        // QSettings must parse the whole file without a format error.
        QSettings check(IniPath(), QSettings::IniFormat);
        EXPECT_EQ(check.status(), QSettings::NoError);
        const QString hotKey = check.value(QStringLiteral("Settings/HotKey")).toString();
        // Either process may have saved last, but the value must be one of the two, not a mix.
        EXPECT_TRUE(hotKey == QLatin1String(hotKeys[0]) || hotKey == QLatin1String(hotKeys[1]))
            << hotKey.toStdString();
        bool ok = false;
        // RunCount is stored as text in the INI file, so it is read as a string and parsed.
        const int runCount = check.value(QStringLiteral("Settings/RunCount")).toString().toInt(&ok);
        EXPECT_TRUE(ok);
        // Starts that overlap may each count from the same stored value, so only a lower bound.
        EXPECT_GE(runCount, 1);
        // Read without a group, so this is the root value written before the helpers started.
        EXPECT_EQ(check.value(QStringLiteral("Clipboard1")).toByteArray(), blob);
        // No temporary or lock file is left behind.
        const QStringList left = QDir(QFileInfo(IniPath()).path()).entryList(QDir::Files);
        EXPECT_EQ(left, QStringList { QStringLiteral("Snipvault.ini") });
    }

} // namespace
} // namespace snipvault
