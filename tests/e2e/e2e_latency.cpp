/*
 * Measures, from the test's own X connection, how long the program takes to react to injected keys
 * or to an action. The constructor opens the display, checks for XTest and Damage, and subscribes
 * to property changes on the root window. Each measure then follows the same order: drain queued
 * events, start a timer, trigger, and read events until the awaited one arrives or the time-out
 * passes. The connection and its flags live in TState behind a unique pointer, and the display is
 * closed with the probe.
 */
#include "e2e/e2e_latency.h"

#include <QElapsedTimer>
#include <QStringList>

#include <vector>

#include <poll.h>

// X11 headers after the Qt ones: their macros clash with names in Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

namespace snipvault::test {

// mReady is set only when both extensions exist; mDisplay can be open while mReady stays false.
struct TLatencyProbe::TState {
    Display* mDisplay = nullptr;
    Window mRoot = 0;
    Atom mActiveWindow = 0;
    int mDamageEventBase = 0;
    bool mReady = false;
};

namespace {

    // Used as the XTest delay of the first release event, so the last pressed key stays down that
    // long before the releases follow.
    constexpr unsigned long kHoldMs = 2; // how long the last key stays down, ms

    // The key codes of pKeys in the order given; empty when one is unknown.
    std::vector<KeyCode> KeyCodes(Display* pDisplay, const QString& pKeys)
    {
        std::vector<KeyCode> codes;
        // "alt", "shift" and "ctrl" map to the left-hand keysyms; other names go to
        // XStringToKeysym as written. For example, "alt+shift+o" gives Alt_L, Shift_L, o. A name
        // with no keysym or no keycode empties the whole result.
        for (QString name : pKeys.split(u'+')) {
            name = name.trimmed();
            const QString lower = name.toLower();
            if (lower == QLatin1String("alt")) {
                name = QStringLiteral("Alt_L");
            } else if (lower == QLatin1String("shift")) {
                name = QStringLiteral("Shift_L");
            } else if (lower == QLatin1String("ctrl")) {
                name = QStringLiteral("Control_L");
            }
            const KeySym symbol = XStringToKeysym(name.toLatin1().constData());
            const KeyCode code = symbol != NoSymbol ? XKeysymToKeycode(pDisplay, symbol) : 0;
            if (code == 0) {
                return {};
            }
            codes.push_back(code);
        }
        return codes;
    }

    void SendKeys(Display* pDisplay, const std::vector<KeyCode>& pCodes)
    {
        for (const KeyCode code : pCodes) {
            XTestFakeKeyEvent(pDisplay, code, True, CurrentTime);
        }
        // Released a little later, as a typist (and xdotool) does.
        for (auto code = pCodes.rbegin(); code != pCodes.rend(); ++code) {
            XTestFakeKeyEvent(pDisplay, *code, False, code == pCodes.rbegin() ? kHoldMs : 0);
        }
        XFlush(pDisplay);
    }

    // Drops every event that came before the measure starts.
    void Drain(Display* pDisplay)
    {
        // XSync first, so that events caused by earlier requests have arrived before they are
        // thrown away.
        XSync(pDisplay, False);
        XEvent event;
        while (XPending(pDisplay) > 0) {
            XNextEvent(pDisplay, &event);
        }
    }

    // The next event, waiting until pTimeoutMs after pSince at most; false on time-out.
    bool NextEvent(Display* pDisplay, XEvent& pEvent, const QElapsedTimer& pSince, int pTimeoutMs)
    {
        // poll waits on the connection's socket for the time that is left, and the loop checks
        // XPending again after each wake-up. The deadline counts from pSince, so time spent on
        // earlier, unwanted events uses up the budget.
        while (XPending(pDisplay) == 0) {
            const qint64 left = pTimeoutMs - pSince.elapsed();
            if (left <= 0) {
                return false;
            }
            pollfd connection { ConnectionNumber(pDisplay), POLLIN, 0 };
            poll(&connection, 1, static_cast<int>(left));
        }
        XNextEvent(pDisplay, &pEvent);
        return true;
    }

    double Milliseconds(const QElapsedTimer& pTimer)
    {
        // Nanoseconds to milliseconds, keeping fractions: 12,500,000 ns gives 12.5.
        return static_cast<double>(pTimer.nsecsElapsed()) / 1e6;
    }

} // namespace

TLatencyProbe::TLatencyProbe()
    : mState(std::make_unique<TState>())
{
    Display* display = XOpenDisplay(nullptr);
    // Without a display mReady stays false, so every measure answers -1 or false.
    if (display == nullptr) {
        return;
    }
    mState->mDisplay = display;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    const bool xtest = XTestQueryExtension(display, &event, &error, &major, &minor) != 0;
    const bool damage = XDamageQueryExtension(display, &mState->mDamageEventBase, &error) != 0;
    mState->mRoot = DefaultRootWindow(display);
    mState->mActiveWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // Changes of _NET_ACTIVE_WINDOW on the root only arrive as PropertyNotify because of this
    // mask; ActionUntilActive depends on it.
    XSelectInput(display, mState->mRoot, PropertyChangeMask);
    mState->mReady = xtest && damage;
}

TLatencyProbe::~TLatencyProbe()
{
    if (mState->mDisplay != nullptr) {
        XCloseDisplay(mState->mDisplay);
    }
}

bool TLatencyProbe::IsReady() const { return mState->mReady; }

bool TLatencyProbe::PressKeys(const QString& pKeys)
{
    // An unready probe is handled the same way as an unknown key: the result is empty, so the call
    // answers false.
    const std::vector<KeyCode> codes
        = mState->mReady ? KeyCodes(mState->mDisplay, pKeys) : std::vector<KeyCode>();
    if (codes.empty()) {
        return false;
    }
    SendKeys(mState->mDisplay, codes);
    return true;
}

double TLatencyProbe::KeysUntilActive(const QString& pKeys, TWindowId pWindow, int pTimeoutMs)
{
    const std::vector<KeyCode> codes
        = mState->mReady ? KeyCodes(mState->mDisplay, pKeys) : std::vector<KeyCode>();
    if (codes.empty()) {
        return -1;
    }
    return ActionUntilActive(
        [this, &codes] { SendKeys(mState->mDisplay, codes); }, pWindow, pTimeoutMs);
}

double TLatencyProbe::ActionUntilActive(
    const std::function<void()>& pAction, TWindowId pWindow, int pTimeoutMs)
{
    Display* display = mState->mDisplay;
    if (!mState->mReady) {
        return -1;
    }
    // Reads one format-32 item of type WINDOW; Xlib hands format-32 data back as longs. The answer
    // is 0 when the property is absent or malformed.
    const auto active = [&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        TWindowId window = 0;
        if (XGetWindowProperty(display, mState->mRoot, mState->mActiveWindow, 0, 1, False,
                XA_WINDOW, &type, &format, &count, &after, &data)
                == Success
            && data != nullptr && count == 1 && format == 32) {
            window = *reinterpret_cast<unsigned long*>(data);
        }
        if (data != nullptr) {
            XFree(data);
        }
        return window;
    };
    // Draining before the timer starts keeps an earlier change of the active window from ending
    // the measure.
    Drain(display);
    QElapsedTimer took;
    took.start();
    pAction();
    XEvent event;
    while (NextEvent(display, event, took, pTimeoutMs)) {
        // The property is read again only on notices about the active window; all other events are
        // skipped.
        if (event.type == PropertyNotify && event.xproperty.atom == mState->mActiveWindow
            && active() == pWindow) {
            return Milliseconds(took);
        }
    }
    return -1;
}

double TLatencyProbe::KeysUntilPainted(
    const QString& pKeys, TWindowId pWindow, const QRect& pArea, int pTimeoutMs)
{
    Display* display = mState->mDisplay;
    const std::vector<KeyCode> codes
        = mState->mReady ? KeyCodes(display, pKeys) : std::vector<KeyCode>();
    if (codes.empty()) {
        return -1;
    }
    // The damage object is created before the drain and the timer start, so that the first paint
    // after the keys is reported. Raw rectangles report each drawn area in window coordinates.
    const Damage damage = XDamageCreate(display, pWindow, XDamageReportRawRectangles);
    Drain(display);
    QElapsedTimer took;
    took.start();
    SendKeys(display, codes);
    double result = -1;
    XEvent event;
    while (result < 0 && NextEvent(display, event, took, pTimeoutMs)) {
        if (event.type == mState->mDamageEventBase + XDamageNotify) {
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            const QRect drawn(notify.area.x, notify.area.y, notify.area.width, notify.area.height);
            // The first damage that overlaps pArea ends the wait. For example, a drawn rectangle
            // at (10,10) sized 5×5 overlaps an area at (0,0) sized 100×20.
            if (drawn.intersects(pArea)) {
                result = Milliseconds(took);
            }
        }
    }
    // The damage object is destroyed, and the server synced, whether or not the measure timed out.
    XDamageDestroy(display, damage);
    XSync(display, False);
    return result;
}

} // namespace snipvault::test
