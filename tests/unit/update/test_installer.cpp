// The downloaded installer: its signature, the folder it goes to, and its run mark.

#include "test_keys.h"

#include "support/test_env.h"
#include "update/cInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace snipvault {
namespace {

    class Installer : public ::testing::Test {
    protected:
        void SetUp() override
        {
            static int sCounter = 0;
            mFolder = test::TestHome() + QStringLiteral("/installer-%1").arg(++sCounter);
            QDir().mkpath(mFolder);
            mOldTemp = qgetenv("TMPDIR");
        }

        void TearDown() override { qputenv("TMPDIR", mOldTemp); }

        QString mFolder;
        QByteArray mOldTemp;
        test::TTestKeyPair mKeys;
    };

    TEST_F(Installer, SignatureMustSignTheWholeFileUnderTheGivenKey)
    {
        const QString path = mFolder + QStringLiteral("/setup.exe");
        const QByteArray bytes = test::RandomBytes(300000, 1);
        ASSERT_TRUE(test::WriteFile(path, bytes));
        const QString signature = mKeys.Sign(bytes);
        const QByteArray key = mKeys.PublicKey();
        EXPECT_TRUE(VerifyInstallerSignature(path, signature, key));

        test::TTestKeyPair other;
        QByteArray flipped = bytes;
        flipped[150000] = char(flipped[150000] ^ 1);
        const QString base64 = signature;
        struct TCase {
            const char* mWhat;
            QString mSignature;
            QByteArray mKey;
        };
        const TCase cases[] = {
            { "another key", signature, other.PublicKey() },
            { "signature of other bytes", mKeys.Sign(flipped), key },
            { "signature of a part", mKeys.Sign(bytes.left(299999)), key },
            { "missing signature", QString(), key },
            { "not base64", QStringLiteral("!!not base64!!"), key },
            { "too short", base64.left(40), key },
            { "no key (none built in)", signature, QByteArray() },
            { "key of the wrong size", signature, key.left(31) },
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.mWhat);
            EXPECT_FALSE(VerifyInstallerSignature(path, c.mSignature, c.mKey));
        }

        // A file changed after signing, and a file that is not there.
        ASSERT_TRUE(test::WriteFile(path, flipped));
        EXPECT_FALSE(VerifyInstallerSignature(path, signature, key));
        EXPECT_FALSE(VerifyInstallerSignature(mFolder + QStringLiteral("/none"), signature, key));

        // An empty installer can be signed too.
        ASSERT_TRUE(test::WriteFile(path, QByteArray()));
        EXPECT_TRUE(VerifyInstallerSignature(path, mKeys.Sign(QByteArray()), key));
    }

    TEST_F(Installer, FolderIsPrivateToTheUser)
    {
        qputenv("TMPDIR", QFile::encodeName(mFolder));
        const QString folder = InstallerFolder();
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(mFolder).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(QFileInfo(folder).permissions()
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                    | QFile::WriteOther | QFile::ExeOther),
            0);
        EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        EXPECT_EQ(InstallerFolder(), folder) << "the same folder the next time";

        // Made open to everyone in between: closed again.
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
        EXPECT_EQ(InstallerFolder(), folder);
        EXPECT_EQ(QFileInfo(folder).permissions() & QFile::WriteOther, 0);
    }

    TEST_F(Installer, FolderPlantedByOthersIsRefused)
    {
        qputenv("TMPDIR", QFile::encodeName(mFolder));
        const QString folder = InstallerFolder();
        ASSERT_FALSE(folder.isEmpty());
        ASSERT_TRUE(QDir(folder).removeRecursively());

        // A link in its place, to a folder of the user's: refused, and the target left alone.
        const QString target = mFolder + QStringLiteral("/elsewhere");
        ASSERT_TRUE(QDir().mkdir(target));
        QFile::setPermissions(target, QFileDevice::Permissions(0x7755));
        ASSERT_TRUE(QFile::link(target, folder));
        EXPECT_TRUE(InstallerFolder().isEmpty());
        EXPECT_NE(QFileInfo(target).permissions() & QFile::ReadOther, 0);
        ASSERT_TRUE(QFile::remove(folder));

        // A file in its place.
        ASSERT_TRUE(test::WriteFile(folder, "x"));
        EXPECT_TRUE(InstallerFolder().isEmpty());
        ASSERT_TRUE(QFile::remove(folder));

        // No temporary folder at all.
        qputenv("TMPDIR", QFile::encodeName(mFolder + QStringLiteral("/missing")));
        EXPECT_TRUE(InstallerFolder().isEmpty());
    }

    TEST_F(Installer, FolderOwnedBySomeoneElseIsRefused)
    {
        qputenv("TMPDIR", QFile::encodeName(mFolder));
        const QString folder = InstallerFolder();
        ASSERT_FALSE(folder.isEmpty());
        // Only the superuser can hand a folder to another user; others skip this check.
        if (QFileInfo(folder).ownerId() != 0
            || QProcess::execute(QStringLiteral("chown"), { QStringLiteral("65534"), folder })
                != 0) {
            GTEST_SKIP() << "needs to run as the superuser";
        }
        EXPECT_TRUE(InstallerFolder().isEmpty());
    }

    TEST_F(Installer, MadeExecutable)
    {
        const QString path = mFolder + QStringLiteral("/snipvaultsetup.exe");
        ASSERT_TRUE(test::WriteFile(path, "#!/bin/sh\n"));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(MakeExecutable(path));
        EXPECT_TRUE(QFileInfo(path).isExecutable());
        EXPECT_FALSE(MakeExecutable(mFolder + QStringLiteral("/none")));
    }

} // namespace
} // namespace snipvault
