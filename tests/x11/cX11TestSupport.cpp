/*
 * Gives tests bounded waits, child programs they own and xdotool queries, and every wait here
 * keeps this process's event loop running. WaitUntil polls a condition in 10 ms slices of a nested
 * QEventLoop, and RunEventsFor runs one such slice of a chosen length. TTestProcess and RunTool
 * wait through WaitUntil instead of blocking on QProcess. The window, activation and lock-key
 * helpers call RunTool inside WaitUntil, so each poll starts a new xdotool. SetLockState reads the
 * lock state through a TOtherClient connection and changes it with PressKeys.
 */
#include "x11/cX11TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace snipvault::test {

namespace {
    // Interval of the bounded polls, in ms.
    constexpr int kPollMs = 10;
    // Time a stopped program gets to end by itself before it is killed, in ms.
    constexpr int kStopGraceMs = 2000;
} // namespace

bool WaitUntil(const std::function<bool()>& pCondition, int pTimeoutMs)
{
    // A negative pTimeoutMs gives a QDeadlineTimer that never expires, so the wait has no bound.
    const QDeadlineTimer deadline(pTimeoutMs);
    while (!pCondition()) {
        if (deadline.hasExpired()) {
            // The condition is checked once more after the deadline, so a condition that turned
            // true during the last slice still counts as success.
            return pCondition();
        }
        // Each slice is a nested event loop that a single-shot timer quits after kPollMs, so
        // queued events such as clipboard requests are handled between checks.
        QEventLoop loop;
        QTimer::singleShot(kPollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void RunEventsFor(int pMs)
{
    QEventLoop loop;
    QTimer::singleShot(pMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Standard error goes to the null device and the channels stay separate, so ReadLine sees only
// standard output. The result of waitForStarted is ignored; a failed start shows up as IsRunning
// returning false.
TTestProcess::TTestProcess(const QString& pProgram, const QStringList& pArguments)
    : mProcess(std::make_unique<QProcess>())
{
    mProcess->setProcessChannelMode(QProcess::SeparateChannels);
    mProcess->setStandardErrorFile(QProcess::nullDevice());
    mProcess->start(pProgram, pArguments);
    mProcess->waitForStarted(kStopGraceMs);
}

TTestProcess::~TTestProcess() { Stop(); }

bool TTestProcess::IsRunning() const { return mProcess->state() == QProcess::Running; }

qint64 TTestProcess::Pid() const { return mProcess->processId(); }

QString TTestProcess::ReadLine(int pTimeoutMs)
{
    // canReadLine holds only once a whole line is buffered, so a partial line never ends the wait.
    if (!WaitUntil([this] { return mProcess->canReadLine(); }, pTimeoutMs)) {
        return QString();
    }
    return QString::fromUtf8(mProcess->readLine()).trimmed();
}

// terminate asks the program to end. If it has not ended within kStopGraceMs, kill follows, and
// the last wait for it blocks without running events.
void TTestProcess::Stop()
{
    if (mProcess->state() == QProcess::NotRunning) {
        return;
    }
    mProcess->terminate();
    if (!WaitUntil([this] { return mProcess->state() == QProcess::NotRunning; }, kStopGraceMs)) {
        mProcess->kill();
        mProcess->waitForFinished(kStopGraceMs);
    }
}

// If the program does not start, the result keeps its defaults: mFinished false and mExitCode -1.
// A null pInput leaves standard input open. An empty but non-null one closes it at once, so a tool
// reading to end of input sees end of file immediately.
TToolResult RunTool(const QString& pProgram, const QStringList& pArguments,
    const QByteArray& pInput, int pTimeoutMs)
{
    TToolResult result;
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(pProgram, pArguments);
    if (!process.waitForStarted(pTimeoutMs)) {
        return result;
    }
    if (!pInput.isNull()) {
        process.write(pInput);
        process.closeWriteChannel();
    }
    // Not waitForFinished: the tool may need this process's answer (the clipboard) to finish.
    result.mFinished
        = WaitUntil([&process] { return process.state() == QProcess::NotRunning; }, pTimeoutMs);
    if (!result.mFinished) {
        process.kill();
        process.waitForFinished(kStopGraceMs);
        return result;
    }
    // A tool that crashed reports -1 whatever its exit code was.
    result.mExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.mOutput = process.readAllStandardOutput();
    return result;
}

namespace {

    // Each poll runs xdotool again. When several windows match, the last listed id wins. Empty
    // output parses to 0, which keeps the poll going until the time-out.
    TWindowId FindWindow(const QStringList& pSearch, int pTimeoutMs)
    {
        TWindowId found = 0;
        WaitUntil(
            [&] {
                const TToolResult result = RunTool(QStringLiteral("xdotool"),
                    QStringList { QStringLiteral("search"), QStringLiteral("--onlyvisible") }
                        + pSearch);
                const QList<QByteArray> lines = result.mOutput.trimmed().split('\n');
                found = lines.isEmpty() ? 0 : lines.last().toULongLong();
                return found != 0;
            },
            pTimeoutMs);
        return found;
    }

} // namespace

TWindowId FindWindowByName(const QString& pPattern, int pTimeoutMs)
{
    return FindWindow({ QStringLiteral("--name"), pPattern }, pTimeoutMs);
}

TWindowId FindWindowByPid(qint64 pPid, int pTimeoutMs)
{
    return FindWindow({ QStringLiteral("--pid"), QString::number(pPid) }, pTimeoutMs);
}

TWindowId OutsideActiveWindow()
{
    const TToolResult result
        = RunTool(QStringLiteral("xdotool"), { QStringLiteral("getactivewindow") });
    // A non-zero exit, as when no window is active, gives 0.
    return result.mExitCode == 0 ? result.mOutput.trimmed().toULongLong() : 0;
}

bool ActivateFromOutside(TWindowId pWindow, int pTimeoutMs)
{
    // Asked again while waiting: a request that arrives while the window manager is still
    // mapping the window can be dropped.
    return WaitUntil(
        [pWindow] {
            RunTool(QStringLiteral("xdotool"),
                { QStringLiteral("windowactivate"), QString::number(pWindow) });
            // Each activate request gets up to 500 ms to take effect before the outer wait sends
            // it again, until pTimeoutMs runs out.
            return WaitUntil([pWindow] { return OutsideActiveWindow() == pWindow; }, 500);
        },
        pTimeoutMs);
}

bool PressKeys(const QString& pKeys)
{
    return RunTool(QStringLiteral("xdotool"), { QStringLiteral("key"), pKeys }).mExitCode == 0;
}

// The state is read once and only the keys that differ are pressed. A failed key press is not
// reported directly; it shows as the final wait (default 5000 ms) timing out.
bool SetLockState(const TLockState& pWanted)
{
    TOtherClient client;
    const TLockState now = client.ReadLockState();
    if (now.mCapsLock != pWanted.mCapsLock) {
        PressKeys(QStringLiteral("Caps_Lock"));
    }
    if (now.mNumLock != pWanted.mNumLock) {
        PressKeys(QStringLiteral("Num_Lock"));
    }
    return WaitUntil([&] {
        const TLockState state = client.ReadLockState();
        return state.mCapsLock == pWanted.mCapsLock && state.mNumLock == pWanted.mNumLock;
    });
}

QByteArray ReadFile(const QString& pPath)
{
    QFile file(pPath);
    // An unreadable file and an empty file both give an empty result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString SelfPath() { return QCoreApplication::applicationFilePath(); }

} // namespace snipvault::test
