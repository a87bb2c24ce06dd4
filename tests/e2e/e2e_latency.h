#pragma once

// Latencies seen from outside the program on one X connection of the test's own: keys go in
// through XTest, the answer is read from the window manager's active-window property or from
// the server's damage reports on the program's window. No tool process sits in between, so the
// figures are the program's (and the window manager's), not the cost of starting xdotool.

#include "platform/cPlatform.h"

#include <QRect>
#include <QString>

#include <functional>
#include <memory>

namespace snipvault::test {

class TLatencyProbe {
public:
    TLatencyProbe();
    ~TLatencyProbe();
    TLatencyProbe(const TLatencyProbe&) = delete;
    TLatencyProbe& operator=(const TLatencyProbe&) = delete;

    // False when the display, XTest or the damage extension is missing.
    bool IsReady() const;

    // Presses and releases pKeys ("alt+shift+o", "x", "BackSpace": key names joined by '+',
    // held in that order) and waits until pWindow is the active window. Answers the time from
    // the first key press to that in ms, or a negative value after pTimeoutMs.
    double KeysUntilActive(const QString& pKeys, TWindowId pWindow, int pTimeoutMs = 10000);
    // Runs pAction (starting a program, say) and waits until pWindow is the active window;
    // answers the time from pAction's start in ms, or a negative value after pTimeoutMs.
    double ActionUntilActive(
        const std::function<void()>& pAction, TWindowId pWindow, int pTimeoutMs = 10000);
    // Like KeysUntilActive, waiting until the server reports drawing on pWindow inside pArea
    // (window coordinates): the program has painted its answer there.
    double KeysUntilPainted(
        const QString& pKeys, TWindowId pWindow, const QRect& pArea, int pTimeoutMs = 10000);
    // Presses and releases pKeys without waiting for anything; false when a key is unknown.
    bool PressKeys(const QString& pKeys);

private:
    struct TState;
    std::unique_ptr<TState> mState;
};

} // namespace snipvault::test
