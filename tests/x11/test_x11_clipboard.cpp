// Clipboard watching and writing against other X clients: texts, images and secrets copied by
// xclip or a password manager, our own writes, and the race with a stale event time.

#include "support/test_env.h"
#include "x11/cX11TestSupport.h"

#include "platform/x11/cX11Platform.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

namespace snipvault::test {
namespace {

    class X11Clipboard : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(mPlatform.HasX11());
            QObject::connect(
                &mPlatform, &TPlatform::clipboardChanged, &mPlatform, [this] { ++mChanges; });
            // The program always has windows; Qt's event time comes from their events.
            mOwn.setWindowTitle(QStringLiteral("Snipvault"));
            mOwn.show();
            ASSERT_NE(FindWindowByName(QStringLiteral("^Snipvault$")), 0U);
            mPlatform.StartClipboardWatching();
        }

        // Another program copies pData as pTarget and keeps serving it until the test ends
        // or someone else takes the clipboard.
        void CopyElsewhere(const QByteArray& pData, const QString& pTarget,
            const QString& pSelection = QStringLiteral("clipboard"))
        {
            const QString file
                = QDir(TestHome()).filePath(QStringLiteral("copied-%1.bin").arg(mCopiers.size()));
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(pData);
            out.close();
            mCopiers.push_back(std::make_unique<TTestProcess>(QStringLiteral("xclip"),
                QStringList { QStringLiteral("-quiet"), QStringLiteral("-selection"), pSelection,
                    QStringLiteral("-t"), pTarget, QStringLiteral("-i"), file }));
        }

        // Waits for the next change notification.
        bool NextChange()
        {
            const int before = mChanges;
            return WaitUntil([&] { return mChanges > before; });
        }

        // What another program gets when it pastes the clipboard.
        QByteArray PastedElsewhere()
        {
            return RunTool(QStringLiteral("xclip"),
                { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                    QStringLiteral("-t"), QStringLiteral("UTF8_STRING") })
                .mOutput;
        }

        TX11Platform mPlatform;
        QWidget mOwn;
        int mChanges = 0;
        std::vector<std::unique_ptr<TTestProcess>> mCopiers;
    };

    TEST_F(X11Clipboard, ChangesByOtherProgramsAreReadForWhatTheyOffer)
    {
        QByteArray png;
        {
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::red);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        struct TCase {
            const char* mName;
            QByteArray mData;
            const char* mTarget;
            bool mHasText;
            bool mSecret;
        };
        const TCase cases[] = {
            { "text", QByteArray("Grüße ✓ copied"), "UTF8_STRING", true, false },
            { "latin-1 text", QByteArray("Caf\xe9"), "STRING", true, false },
            { "image", png, "image/png", false, false },
            { "password-manager hint", QByteArray("secret"), "x-kde-passwordManagerHint", false,
                true },
        };
        for (const TCase& c : cases) {
            const int before = mChanges;
            CopyElsewhere(c.mData, QString::fromLatin1(c.mTarget));
            ASSERT_TRUE(WaitUntil([&] { return mChanges > before; })) << c.mName;
            const TClipboardContent content = mPlatform.ReadClipboard();
            EXPECT_EQ(content.mHasText, c.mHasText) << c.mName;
            EXPECT_EQ(content.mReadOk, c.mHasText) << c.mName;
            EXPECT_EQ(content.mSecret, c.mSecret) << c.mName;
            EXPECT_FALSE(content.mOwnWrite) << c.mName;
            if (c.mHasText) {
                const QString expected = QByteArray(c.mTarget) == "STRING"
                    ? QString::fromLatin1(c.mData)
                    : QString::fromUtf8(c.mData);
                EXPECT_EQ(content.mText, expected) << c.mName;
            }
        }
    }

    TEST_F(X11Clipboard, TextThatAPasswordManagerMarksIsSecret)
    {
        TTestProcess manager(
            SelfPath(), { QStringLiteral("--helper-secret-copy"), QStringLiteral("hunter2") });
        ASSERT_EQ(manager.ReadLine(), QStringLiteral("ready"));
        ASSERT_TRUE(WaitUntil(
            [this] { return mPlatform.ReadClipboard().mText == QStringLiteral("hunter2"); }));
        const TClipboardContent content = mPlatform.ReadClipboard();
        EXPECT_TRUE(content.mHasText);
        EXPECT_TRUE(content.mSecret);
        EXPECT_FALSE(content.mOwnWrite);
    }

    TEST_F(X11Clipboard, OwnWritesAreMarkedAndServedToOtherPrograms)
    {
        ASSERT_TRUE(mPlatform.WriteClipboardText(QStringLiteral("mine ✓")));
        ASSERT_TRUE(NextChange());
        const TClipboardContent content = mPlatform.ReadClipboard();
        EXPECT_TRUE(content.mOwnWrite);
        EXPECT_TRUE(content.mHasText);
        EXPECT_FALSE(content.mSecret);
        EXPECT_EQ(content.mText, QStringLiteral("mine ✓"));
        EXPECT_EQ(QString::fromUtf8(PastedElsewhere()), QStringLiteral("mine ✓"));

        // Another program's copy afterwards is not ours.
        CopyElsewhere("theirs", QStringLiteral("UTF8_STRING"));
        ASSERT_TRUE(NextChange());
        EXPECT_FALSE(mPlatform.ReadClipboard().mOwnWrite);
    }

    TEST_F(X11Clipboard, WriteTakesTheClipboardFromACopyQtHasNotSeenYet)
    {
        ASSERT_TRUE(mPlatform.WriteClipboardText(QStringLiteral("first")));
        ASSERT_TRUE(NextChange());
        // Another program copies while this one is busy (a paste waiting for the clip's text):
        // Qt has not handled the news yet, so its last event time is older than that copy and
        // the server would silently refuse a write stamped with it.
        TOtherClient observer;
        const TWindowId ourOwner = observer.ClipboardOwner();
        CopyElsewhere("newer elsewhere", QStringLiteral("UTF8_STRING"));
        QElapsedTimer waited;
        waited.start();
        while (observer.ClipboardOwner() == ourOwner && waited.elapsed() < 5000) {
            QThread::msleep(5); // no event processing here, on purpose
        }
        ASSERT_NE(observer.ClipboardOwner(), ourOwner);

        EXPECT_TRUE(mPlatform.WriteClipboardText(QStringLiteral("second")));
        EXPECT_EQ(PastedElsewhere(), QByteArray("second"));
        EXPECT_TRUE(mPlatform.ReadClipboard().mOwnWrite);
    }

    TEST_F(X11Clipboard, OnlyTheClipboardIsWatchedAndOnlyWhileWatching)
    {
        // A mouse selection (PRIMARY) is not a copy. The clipboard copy after it shows that its
        // notification would have arrived by then.
        CopyElsewhere("selected", QStringLiteral("UTF8_STRING"), QStringLiteral("primary"));
        ASSERT_TRUE(WaitUntil([] {
            return RunTool(QStringLiteral("xclip"),
                       { QStringLiteral("-o"), QStringLiteral("-selection"),
                           QStringLiteral("primary") })
                       .mOutput
                == "selected";
        }));
        const int before = mChanges;
        CopyElsewhere("copied", QStringLiteral("UTF8_STRING"));
        ASSERT_TRUE(NextChange());
        RunEventsFor(100);
        EXPECT_EQ(mChanges, before + 1);
        EXPECT_EQ(mPlatform.ReadClipboard().mText, QStringLiteral("copied"));

        mPlatform.StopClipboardWatching();
        CopyElsewhere("unwatched", QStringLiteral("UTF8_STRING"));
        ASSERT_TRUE(WaitUntil(
            [this] { return mPlatform.ReadClipboard().mText == QStringLiteral("unwatched"); }));
        RunEventsFor(100);
        EXPECT_EQ(mChanges, before + 1);
    }

} // namespace
} // namespace snipvault::test
