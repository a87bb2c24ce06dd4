// The downloaded installer's signature.

#include "test_keys.h"

#include "support/test_env.h"
#include "update/cInstaller.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace snipvault {
namespace {

    // Each test gets its own folder under the test home and a key pair made fresh for it.
    class Installer : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // Static, so the number rises across every SetUp in the run: the first test writes
            // under installer-1, the next under installer-2, and no two tests share files.
            static int sCounter = 0;
            mFolder = test::TestHome() + QStringLiteral("/installer-%1").arg(++sCounter);
            QDir().mkpath(mFolder);
        }

        QString mFolder;
        test::TTestKeyPair mKeys;
    };

    TEST_F(Installer, SignatureMustSignTheWholeFileUnderTheGivenKey)
    {
        const QString path = mFolder + QStringLiteral("/setup.exe");
        // Seed 1 gives the same 300000 bytes on every run, so a failure can be repeated.
        const QByteArray bytes = test::RandomBytes(300000, 1);
        ASSERT_TRUE(test::WriteFile(path, bytes));
        const QString signature = mKeys.Sign(bytes);
        const QByteArray key = mKeys.PublicKey();
        EXPECT_TRUE(VerifyInstallerSignature(path, signature, key));

        test::TTestKeyPair other;
        QByteArray flipped = bytes;
        // Toggles the lowest bit of the middle byte, giving content one bit away from what was
        // signed.
        flipped[150000] = char(flipped[150000] ^ 1);
        const QString base64 = signature;
        struct TCase {
            const char* mWhat;
            QString mSignature;
            QByteArray mKey;
        };
        // Each case alters exactly one of signature or key from the triple accepted above. A
        // 64-byte signature is 88 base64 characters, so left(40) is cut short, and left(31) is one
        // byte under the 32-byte key.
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
        // The file now holds the flipped bytes, so the signature that passed before must fail.
        EXPECT_FALSE(VerifyInstallerSignature(path, signature, key));
        EXPECT_FALSE(VerifyInstallerSignature(mFolder + QStringLiteral("/none"), signature, key));

        // An empty installer can be signed too.
        ASSERT_TRUE(test::WriteFile(path, QByteArray()));
        // Zero bytes still carry a valid signature, so an empty file is not refused as such.
        EXPECT_TRUE(VerifyInstallerSignature(path, mKeys.Sign(QByteArray()), key));
    }

} // namespace
} // namespace snipvault
