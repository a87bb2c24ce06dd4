// Pasting into real programs the way the paster does it: our window is in front, the remembered
// window is activated, the text goes on the clipboard and Ctrl+V is typed. What arrives is read
// from the target program's own output (a file it writes).

#include "support/test_env.h"
#include "x11/cX11TestSupport.h"

#include "platform/x11/cX11Platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

namespace snipvault::test {
namespace {

    class X11Paste : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(mPlatform.HasX11());
            QObject::connect(&mPlatform, &TPlatform::pasteKeysSent, &mPlatform, [this] {
                ++mKeysSent;
                mSentAfterMs = mSinceRequest.elapsed();
            });
            QObject::connect(&mPlatform, &TPlatform::pasteKeysDropped, &mPlatform, [this] {
                ++mKeysDropped;
                mSentAfterMs = mSinceRequest.elapsed();
            });
            mOwn.setWindowTitle(QStringLiteral("Snipvault"));
            mOwn.resize(300, 200);
            mOwn.show();
            mOwnWindow = FindWindowByName(QStringLiteral("^Snipvault$"));
            ASSERT_NE(mOwnWindow, 0U);
            mOutput = QDir(TestHome()).filePath(QStringLiteral("received.txt"));
            QFile::remove(mOutput);
        }

        // Our window in front, as when the user chose a clip in it; then the paste. The keys
        // are asked for right after the activation request, so they must wait for it.
        void PasteInto(TWindowId pTarget, const QString& pText, TPasteKeys pKeys = pkCtrlV)
        {
            ASSERT_TRUE(ActivateFromOutside(mOwnWindow));
            ASSERT_TRUE(mPlatform.WriteClipboardText(pText));
            if (pKeys == pkShiftInsert) {
                ASSERT_TRUE(mPlatform.WritePrimarySelection(pText));
            }
            ASSERT_TRUE(mPlatform.ActivateWindow(pTarget));
            mKeysSent = 0;
            mSinceRequest.start();
            mPlatform.SendPasteKeys(pTarget, pKeys);
        }

        bool Received(const QByteArray& pExpected)
        {
            return WaitUntil([&] { return ReadFile(mOutput) == pExpected; }, 10000);
        }

        TX11Platform mPlatform;
        QWidget mOwn;
        TWindowId mOwnWindow = 0;
        QString mOutput;
        int mKeysSent = 0;
        int mKeysDropped = 0;
        QElapsedTimer mSinceRequest;
        qint64 mSentAfterMs = -1;
    };

    const QString kText = QStringLiteral("Grüße aus Snipvault ✓\nzweite Zeile\n");

    TEST_F(X11Paste, IntoAQtTextWidget)
    {
        TTestProcess editor(SelfPath(),
            { QStringLiteral("--helper-editor"), QStringLiteral("Qt Editor"), mOutput });
        const TWindowId target = FindWindowByName(QStringLiteral("^Qt Editor$"));
        ASSERT_NE(target, 0U);
        ASSERT_TRUE(ActivateFromOutside(target));

        PasteInto(target, kText);
        EXPECT_TRUE(Received(kText.toUtf8())) << ReadFile(mOutput).constData();
        EXPECT_EQ(mKeysSent, 1);
        EXPECT_EQ(OutsideActiveWindow(), target);
    }

    TEST_F(X11Paste, IntoAGtkEditor)
    {
        QFile file(mOutput);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        TTestProcess mousepad(QStringLiteral("mousepad"), { mOutput });
        const TWindowId target = FindWindowByPid(mousepad.Pid());
        ASSERT_NE(target, 0U);
        ASSERT_TRUE(ActivateFromOutside(target));

        PasteInto(target, kText);
        ASSERT_TRUE(WaitUntil([this] { return mKeysSent == 1; }));
        // The editor shows what it received; saving it is how it tells us.
        ASSERT_TRUE(WaitUntil([&] {
            PressKeys(QStringLiteral("ctrl+s"));
            return WaitUntil([&] { return ReadFile(mOutput) == kText.toUtf8(); }, 500);
        }));
    }

    TEST_F(X11Paste, IntoXtermWithCtrlVBoundToTheClipboard)
    {
        // The script turns off echo so that only what cat reads ends up in the file.
        TTestProcess xterm(QStringLiteral("xterm"),
            { QStringLiteral("-xrm"),
                QStringLiteral(
                    "XTerm*vt100.translations: #override Ctrl<Key>v: insert-selection(CLIPBOARD)"),
                QStringLiteral("-T"), QStringLiteral("Terminal"), QStringLiteral("-e"),
                QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("stty -echo; cat > \"$0\""), mOutput });
        const TWindowId target = FindWindowByName(QStringLiteral("^Terminal$"));
        ASSERT_NE(target, 0U);
        ASSERT_TRUE(ActivateFromOutside(target));

        PasteInto(target, kText);
        EXPECT_TRUE(Received(kText.toUtf8())) << ReadFile(mOutput).constData();
    }

    TEST_F(X11Paste, WaitsForTheTargetToBecomeActive)
    {
        TTestProcess editor(SelfPath(),
            { QStringLiteral("--helper-editor"), QStringLiteral("Qt Editor"), mOutput });
        const TWindowId target = FindWindowByName(QStringLiteral("^Qt Editor$"));
        ASSERT_NE(target, 0U);
        ASSERT_TRUE(ActivateFromOutside(mOwnWindow));
        ASSERT_TRUE(mPlatform.WriteClipboardText(QStringLiteral("waited")));

        // A slow window manager: the target comes to the front only a while later.
        mKeysSent = 0;
        mPlatform.SendPasteKeys(target, pkCtrlV);
        RunEventsFor(300);
        EXPECT_EQ(mKeysSent, 0);
        ASSERT_TRUE(ActivateFromOutside(target));
        EXPECT_TRUE(Received("waited")) << ReadFile(mOutput).constData();
        EXPECT_EQ(mKeysSent, 1);
    }

    TEST_F(X11Paste, WaitsUntilNoKeyIsHeldSoCtrlVStaysCtrlV)
    {
        TTestProcess editor(SelfPath(),
            { QStringLiteral("--helper-editor"), QStringLiteral("Qt Editor"), mOutput });
        const TWindowId target = FindWindowByName(QStringLiteral("^Qt Editor$"));
        ASSERT_NE(target, 0U);
        ASSERT_TRUE(ActivateFromOutside(target));

        // The user still holds Shift of Ctrl+Shift+V when the paste starts.
        ASSERT_TRUE(RunTool(QStringLiteral("xdotool"),
                        { QStringLiteral("keydown"), QStringLiteral("shift") })
                        .mExitCode
            == 0);
        PasteInto(target, QStringLiteral("held"));
        RunEventsFor(300);
        EXPECT_EQ(mKeysSent, 0);
        RunTool(QStringLiteral("xdotool"), { QStringLiteral("keyup"), QStringLiteral("shift") });
        EXPECT_TRUE(Received("held")) << ReadFile(mOutput).constData();
        EXPECT_EQ(mKeysSent, 1);
    }

    TEST_F(X11Paste, NothingIsTypedWhenTheTargetNeverComesToTheFront)
    {
        TTestProcess editor(SelfPath(),
            { QStringLiteral("--helper-editor"), QStringLiteral("Qt Editor"), mOutput });
        const TWindowId target = FindWindowByName(QStringLiteral("^Qt Editor$"));
        ASSERT_NE(target, 0U);
        ASSERT_TRUE(ActivateFromOutside(target));
        ASSERT_TRUE(mPlatform.WriteClipboardText(QStringLiteral("private")));

        // A target that never becomes active (its window is gone, or the window manager said
        // no): the editor in front is not where the user wanted the text.
        mKeysSent = 0;
        mSinceRequest.start();
        mPlatform.SendPasteKeys(0x7FFFFFFF, pkCtrlV);
        ASSERT_TRUE(WaitUntil([this] { return mKeysDropped == 1; }, 5000));
        EXPECT_GE(mSentAfterMs, TX11Platform::PasteWaitLimitMs);
        RunEventsFor(300);
        EXPECT_EQ(mKeysSent, 0);
        EXPECT_EQ(ReadFile(mOutput), QByteArray()); // the editor mirrors any text it gets
    }

    // Terminals as they come, without any configuration: the keys that paste there. The
    // program's direct paste hotkey is Ctrl+Shift+V, the very keys a VTE terminal pastes with.
    TEST_F(X11Paste, IntoTerminalsWithTheirOwnPasteKeys)
    {
        ASSERT_TRUE(mPlatform.RegisterHotKey(2, ModControl | ModShift, 0x56));
        int hotkeys = 0;
        QObject::connect(&mPlatform, &TPlatform::hotkey, &mPlatform, [&](int) { ++hotkeys; });
        const QString script = QStringLiteral("stty -echo -icanon; cat > '%1'").arg(mOutput);
        const struct {
            const char* mWhat;
            QString mProgram;
            QStringList mArguments;
            QStringList mClass;
            TPasteKeys mKeys;
        } cases[] = {
            { "xterm: Shift+Insert pastes PRIMARY", QStringLiteral("xterm"),
                { QStringLiteral("-T"), QStringLiteral("Terminal"), QStringLiteral("-e"),
                    QStringLiteral("sh"), QStringLiteral("-c"), script },
                { QStringLiteral("xterm"), QStringLiteral("XTerm") }, pkShiftInsert },
            { "lxterminal (VTE): Ctrl+Shift+V", QStringLiteral("lxterminal"),
                { QStringLiteral("--no-remote"), QStringLiteral("--title=Terminal"),
                    QStringLiteral("--command=sh -c \"%1\"").arg(script) },
                { QStringLiteral("lxterminal"), QStringLiteral("Lxterminal") }, pkCtrlShiftV },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mWhat);
            QFile::remove(mOutput);
            TTestProcess terminal(c.mProgram, c.mArguments);
            const TWindowId target = FindWindowByName(QStringLiteral("^Terminal$"));
            ASSERT_NE(target, 0U);
            ASSERT_TRUE(WaitUntil([&] { return QFile::exists(mOutput); }));
            EXPECT_EQ(mPlatform.WindowClassNames(target), c.mClass);
            ASSERT_TRUE(ActivateFromOutside(target));

            PasteInto(target, kText, c.mKeys);
            EXPECT_TRUE(Received(kText.toUtf8())) << ReadFile(mOutput).constData();
            EXPECT_EQ(mKeysSent, 1);
            EXPECT_EQ(hotkeys, 0) << "the typed keys went to our own hotkey";
            terminal.Stop();
            ASSERT_TRUE(
                WaitUntil([&] { return !FindWindowByName(QStringLiteral("^Terminal$"), 0); }));
        }
    }

} // namespace
} // namespace snipvault::test
