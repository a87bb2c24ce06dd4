#pragma once

// The shared window-side helpers: message boxes titled with the program's name and the busy
// cursor. They live beside the windows because the core library has no widgets.

#include <QString>

#include <functional>

namespace snipvault {

// Which message box a request is for.
enum class TMessageKind {
    mkInfo,
    mkError,
    mkYesNo,
};

// Shows pText in an information box titled "Snipvault" and waits until it is closed.
void ShowInfoMessage(const QString& pText);
// Shows pText in an error box titled "Snipvault" and waits until it is closed.
void ShowErrorMessage(const QString& pText);
// Asks pText with Yes and No buttons in a box titled "Snipvault"; true for Yes.
bool AskYesNo(const QString& pText);

// Shows the wait cursor over the whole program until RestoreCursor; calls may nest.
void SetBusyCursor();
// Undoes one SetBusyCursor; an unmatched call does nothing.
void RestoreCursor();

// The busy cursor for one scope, so that it is restored however the scope is left.
class TBusyCursor {
public:
    TBusyCursor() { SetBusyCursor(); }
    ~TBusyCursor() { RestoreCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Sets a re-entry guard for one scope and clears it on every way out, errors included, so that
// a window that failed once does not keep its menu item dead for the rest of the run.
class TGuardFlag {
public:
    explicit TGuardFlag(bool& pFlag)
        : mFlag(pFlag)
    {
        mFlag = true;
    }
    ~TGuardFlag() { mFlag = false; }
    TGuardFlag(const TGuardFlag&) = delete;
    TGuardFlag& operator=(const TGuardFlag&) = delete;

private:
    bool& mFlag;
};

// Answers a message box instead of showing it: gets the kind and the text, and returns true for
// "Yes" (ignored for the other kinds). Tests install one so that no modal box ever blocks them.
using TMessageBoxHook = std::function<bool(TMessageKind pKind, const QString& pText)>;

// Installs pHook (an empty hook shows real boxes again) and returns the one it replaced.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook pHook);

} // namespace snipvault
