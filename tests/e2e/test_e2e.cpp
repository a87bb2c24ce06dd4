// The main job of the program, end to end: the built program against the reference service,
// pasting into a real terminal on a real (virtual) X display, driven as a user drives it.

#include "e2e/e2e_latency.h"
#include "e2e/e2e_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRect>

#include <cstdio>
#include <vector>

namespace snipvault::test {
namespace {

    using EndToEnd = TEndToEndTest;

    TEST_F(EndToEnd, CopiedTextFoundBySearchIsPastedWithEnterAndTheWindowHides)
    {
        ASSERT_NO_FATAL_FAILURE(PrepareSettings(true));
        ASSERT_NO_FATAL_FAILURE(StartTarget());
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_TRUE(ActivateFromOutside(mTargetWindow));

        ASSERT_NO_FATAL_FAILURE(Copy(QStringLiteral("alpha one, copied first")));
        ASSERT_NO_FATAL_FAILURE(Copy(QStringLiteral("beta two, copied last")));
        ASSERT_GE(ShowWithHotKey(), 0) << "the show hotkey did not bring the window up";
        // The older copy: only the search brings it to the first card.
        ASSERT_TRUE(TypeText(QStringLiteral("alpha one")));
        ASSERT_TRUE(PressKeys(QStringLiteral("Return")));

        EXPECT_TRUE(Received(QStringLiteral("alpha one, copied first")))
            << ReadFile(mReceivedFile).constData();
        EXPECT_TRUE(WaitUntil([this] { return !MainWindowViewable(); }, 5000))
            << "the window did not hide after the paste";
        EXPECT_EQ(OutsideActiveWindow(), mTargetWindow);
    }

    TEST_F(EndToEnd, CloudClipByCtrlDigitArrivesAndTheServiceCountsThePaste)
    {
        ASSERT_NO_FATAL_FAILURE(PrepareSettings(false));
        ASSERT_NO_FATAL_FAILURE(StartTarget());
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_TRUE(ActivateFromOutside(mTargetWindow));
        const int before = PasteCount(QStringLiteral("Approve"));
        ASSERT_GE(before, 0);

        ASSERT_GE(ShowWithHotKey(), 0);
        ASSERT_TRUE(TypeText(QStringLiteral("Approve")));
        ASSERT_TRUE(PressKeys(QStringLiteral("ctrl+1")));

        EXPECT_TRUE(Received(QStringLiteral("Looks good to me, thanks!")))
            << ReadFile(mReceivedFile).constData();
        EXPECT_TRUE(
            WaitUntil([&] { return PasteCount(QStringLiteral("Approve")) == before + 1; }, 5000));
        // This setting keeps the window.
        EXPECT_TRUE(MainWindowViewable());
        EXPECT_EQ(OutsideActiveWindow(), mTargetWindow);
    }

    TEST_F(EndToEnd, DirectPasteHotKeyWorksWithTheWindowHidden)
    {
        ASSERT_NO_FATAL_FAILURE(PrepareSettings(false));
        ASSERT_NO_FATAL_FAILURE(StartTarget());
        ASSERT_NO_FATAL_FAILURE(StartProgram());

        // Choose a clip in the window, then put the window away.
        ASSERT_TRUE(ActivateFromOutside(mMainWindow));
        ASSERT_TRUE(TypeText(QStringLiteral("Listening ports")));
        ASSERT_TRUE(PressKeys(QStringLiteral("Escape")));
        ASSERT_TRUE(WaitUntil([this] { return !MainWindowViewable(); }, 5000));
        ASSERT_TRUE(ActivateFromOutside(mTargetWindow));
        const int before = PasteCount(QStringLiteral("Listening ports"));

        ASSERT_TRUE(PressKeys(QStringLiteral("ctrl+shift+v")));
        EXPECT_TRUE(Received(QStringLiteral("ss -tlnp"))) << ReadFile(mReceivedFile).constData();
        EXPECT_TRUE(WaitUntil(
            [&] { return PasteCount(QStringLiteral("Listening ports")) == before + 1; }, 5000));
        EXPECT_FALSE(MainWindowViewable());
        EXPECT_EQ(OutsideActiveWindow(), mTargetWindow);

        // With a search that leaves no card selected, the newest clip of all is pasted.
        ASSERT_GE(ShowWithHotKey(), 0);
        ASSERT_TRUE(PressKeys(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(TypeText(QStringLiteral("no clip has this")));
        ASSERT_TRUE(PressKeys(QStringLiteral("Escape")));
        ASSERT_TRUE(WaitUntil([this] { return !MainWindowViewable(); }, 5000));
        ASSERT_TRUE(ActivateFromOutside(mTargetWindow));
        ASSERT_NO_FATAL_FAILURE(Copy(QStringLiteral("gamma three, just copied")));
        ASSERT_TRUE(PressKeys(QStringLiteral("ctrl+shift+v")));
        EXPECT_TRUE(Received(QStringLiteral("ss -tlnpgamma three, just copied")))
            << ReadFile(mReceivedFile).constData();
        EXPECT_FALSE(MainWindowViewable());
    }

    // The other tests paste into xterm, which gets Shift+Insert; an editor still gets Ctrl+V.
    TEST_F(EndToEnd, AnEditorGetsCtrlV)
    {
        ASSERT_NO_FATAL_FAILURE(PrepareSettings(false));
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        const QString file = mFolder + QStringLiteral("/mousepad.txt");
        {
            QFile empty(file);
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        }
        TTestProcess editor(QStringLiteral("mousepad"), { file });
        const TWindowId window = FindWindowByPid(editor.Pid(), 30000);
        ASSERT_NE(window, 0U) << "no editor window";
        // A program that is still starting may take the focus back once more.
        RunEventsFor(500);
        ASSERT_TRUE(ActivateFromOutside(window));
        ASSERT_GE(ShowWithHotKey(), 0);
        ASSERT_TRUE(TypeText(QStringLiteral("Listening ports")));
        ASSERT_TRUE(PressKeys(QStringLiteral("Return")));
        ASSERT_TRUE(WaitUntil([&] { return OutsideActiveWindow() == window; }));
        // The editor shows what it got; saving it is how it tells us.
        EXPECT_TRUE(WaitUntil(
            [&] {
                PressKeys(QStringLiteral("ctrl+s"));
                return WaitUntil([&] { return ReadFile(file) == "ss -tlnp"; }, 500);
            },
            10000))
            << ReadFile(file).constData();
    }

    // A VTE terminal takes Ctrl+Shift+V and asks the program, which owns the clipboard then,
    // for the text.
    TEST_F(EndToEnd, AVteTerminalGetsCtrlShiftV)
    {
        ASSERT_NO_FATAL_FAILURE(PrepareSettings(false));
        ASSERT_NO_FATAL_FAILURE(StartTarget(ttLxterminal));
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_TRUE(ActivateFromOutside(mTargetWindow));

        ASSERT_GE(ShowWithHotKey(), 0);
        ASSERT_TRUE(TypeText(QStringLiteral("Listening ports")));
        ASSERT_TRUE(PressKeys(QStringLiteral("Return")));
        EXPECT_TRUE(Received(QStringLiteral("ss -tlnp"))) << ReadFile(mReceivedFile).constData();
        EXPECT_EQ(OutsideActiveWindow(), mTargetWindow);

        // The user's own Ctrl+Shift+V there is the program's direct paste: one paste of the
        // selected clip, not a paste that sets off the next one.
        const int before = PasteCount(QStringLiteral("Listening ports"));
        ASSERT_TRUE(PressKeys(QStringLiteral("ctrl+shift+v")));
        EXPECT_TRUE(Received(QStringLiteral("ss -tlnpss -tlnp")))
            << ReadFile(mReceivedFile).constData();
        RunEventsFor(1000);
        EXPECT_EQ(ReadFile(mReceivedFile), QByteArray("ss -tlnpss -tlnp"));
        EXPECT_EQ(PasteCount(QStringLiteral("Listening ports")), before + 1);
    }

    TEST_F(EndToEnd, SecondStartShowsTheFirstWindowAndEndsWithZero)
    {
        ASSERT_NO_FATAL_FAILURE(PrepareSettings(false));
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_TRUE(ActivateFromOutside(mMainWindow));
        ASSERT_TRUE(PressKeys(QStringLiteral("Escape")));
        ASSERT_TRUE(WaitUntil([this] { return !MainWindowViewable(); }, 5000));

        // Timed from the start of the second process to the first copy's window being the
        // active one, several times; the median is printed for the record.
        constexpr int kRounds = 5;
        TLatencyProbe probe;
        ASSERT_TRUE(probe.IsReady());
        std::vector<double> upMs;
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            std::unique_ptr<TTestProcess> second;
            const double up = probe.ActionUntilActive(
                [&] { second = std::make_unique<TTestProcess>(ProgramPath(), QStringList()); },
                mMainWindow);
            ASSERT_GE(up, 0) << "the first copy's window did not come up";
            upMs.push_back(up);
            ASSERT_TRUE(WaitUntil([&] { return !second->IsRunning(); }, 20000))
                << "the second start did not end";
            EXPECT_EQ(second->Process().exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(second->Process().exitCode(), 0);
            EXPECT_TRUE(MainWindowViewable());
            EXPECT_TRUE(mProgram->IsRunning());
            ASSERT_TRUE(PressKeys(QStringLiteral("Escape")));
            ASSERT_TRUE(WaitUntil([this] { return !MainWindowViewable(); }, 5000));
        }
        std::printf("[ MEDIAN   ] second start to window active: %.1f ms (%d runs)\n", Median(upMs),
            kRounds);
        std::fflush(stdout);
        RecordProperty("second_start_median_ms", QString::number(Median(upMs)).toStdString());
    }

    TEST_F(EndToEnd, QuitFromTheTrayMenuEndsTheProgramAndSavesTheRunCount)
    {
        ASSERT_NO_FATAL_FAILURE(PrepareSettings(false));
        const int runsBefore = StoredRunCount();
        ASSERT_GE(runsBefore, 1);
        ASSERT_NO_FATAL_FAILURE(StartProgram());

        ASSERT_TRUE(OpenTrayMenu()) << "the tray menu did not open";
        ASSERT_TRUE(ChooseQuitInTrayMenu());

        ASSERT_TRUE(WaitUntil([this] { return !mProgram->IsRunning(); }, 20000))
            << "the program did not end";
        EXPECT_EQ(mProgram->Process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(mProgram->Process().exitCode(), 0);
        EXPECT_EQ(StoredRunCount(), runsBefore + 1);
    }

    // Not a pass/fail measure: the medians are printed for the record. Every round is still a
    // complete, checked paste. Keys go in through XTest on the probe's own X connection and the
    // answers are read there too (active-window property, damage on the window), so no tool
    // process is timed along.
    TEST_F(EndToEnd, LatencyOfHotKeyKeystrokeAndPasteOverRepeatedRuns)
    {
        constexpr int kRounds = 9;
        // Well inside the cards, below the search bar and above the bottom bar, window pixels.
        const QRect cards(8, 80, 400, 300);
        TLatencyProbe probe;
        ASSERT_TRUE(probe.IsReady()) << "no XTest or damage extension";
        ASSERT_NO_FATAL_FAILURE(PrepareSettings(false));
        ASSERT_NO_FATAL_FAILURE(StartTarget());
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_TRUE(ActivateFromOutside(mTargetWindow));
        const QString text = QStringLiteral("measured;");
        ASSERT_NO_FATAL_FAILURE(Copy(text));

        std::vector<double> showMs;
        std::vector<double> keyMs;
        std::vector<double> pasteMs;
        QString expected;
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            const double shown = probe.KeysUntilActive(QStringLiteral("alt+shift+o"), mMainWindow);
            ASSERT_GE(shown, 0) << "the show hotkey did not bring the window up";
            showMs.push_back(shown);
            if (round == 0) {
                // The copy does not move the selection: choose the copied text once; the
                // search stays for the following rounds.
                ASSERT_TRUE(TypeText(QStringLiteral("measured")));
            }
            // One more letter leaves no card, taking it away brings the card back: both
            // keystrokes repaint the cards.
            for (const char* key : { "x", "BackSpace" }) {
                const double painted
                    = probe.KeysUntilPainted(QString::fromLatin1(key), mMainWindow, cards);
                ASSERT_GE(painted, 0) << "no cards painted after " << key;
                keyMs.push_back(painted);
            }
            expected += text;
            QElapsedTimer took;
            took.start();
            ASSERT_TRUE(probe.PressKeys(QStringLiteral("Return")));
            ASSERT_TRUE(Received(expected)) << ReadFile(mReceivedFile).constData();
            pasteMs.push_back(static_cast<double>(took.nsecsElapsed()) / 1e6);
            ASSERT_TRUE(WaitUntil([this] { return OutsideActiveWindow() == mTargetWindow; }));
        }
        std::printf(
            "[ MEDIAN   ] hotkey to window active: %.1f ms (%d runs)\n", Median(showMs), kRounds);
        std::printf("[ MEDIAN   ] keystroke to cards painted: %.1f ms (%zu keys)\n", Median(keyMs),
            keyMs.size());
        std::printf("[ MEDIAN   ] Enter to text arrived in the target: %.1f ms (%d runs)\n",
            Median(pasteMs), kRounds);
        std::fflush(stdout);
        RecordProperty("hotkey_to_active_median_ms", QString::number(Median(showMs)).toStdString());
        RecordProperty(
            "keystroke_to_painted_median_ms", QString::number(Median(keyMs)).toStdString());
        RecordProperty("enter_to_text_median_ms", QString::number(Median(pasteMs)).toStdString());
    }

} // namespace
} // namespace snipvault::test
