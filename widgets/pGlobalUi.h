#pragma once

// The shared window-side helpers: the program's title, form fonts and names, message boxes
// titled with the program's name, the busy cursor and the scoped flag. They live with the
// widgets because the core libraries have none.

#include <QFont>
#include <QObject>
#include <QString>

#include <functional>

namespace snipvault {

// The program's name, as window and message box titles show it: "Snipvault".
QString AppTitle();

// pFamily at pPoints, falling back to the system's font where that family is missing.
QFont FormFont(const QString& pFamily, int pPoints);

// Gives pWidget its object name (the name tests find it by) and returns it, so that a form can
// make and name a widget in one expression.
template <typename T> T* Named(T* pWidget, const char* pName)
{
    pWidget->setObjectName(QString::fromLatin1(pName));
    return pWidget;
}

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

// Sets a flag for one scope and resets it on every way out, errors included, so that a window
// that failed once does not keep its menu item dead (or its scroll bar deaf) for the rest of the
// run.
class TGuardFlag {
public:
    // Sets pFlag, and clears it at the end.
    explicit TGuardFlag(bool& pFlag)
        : TGuardFlag(pFlag, true, false)
    {
    }
    // Sets pFlag to pValue, and to pAfter at the end.
    TGuardFlag(bool& pFlag, bool pValue, bool pAfter)
        : mFlag(pFlag)
        , mAfter(pAfter)
    {
        mFlag = pValue;
    }
    ~TGuardFlag() { mFlag = mAfter; }
    TGuardFlag(const TGuardFlag&) = delete;
    TGuardFlag& operator=(const TGuardFlag&) = delete;

private:
    bool& mFlag;
    bool mAfter;
};

// Answers a message box instead of showing it: gets the kind and the text, and returns true for
// "Yes" (ignored for the other kinds). Tests install one so that no modal box ever blocks them.
using TMessageBoxHook = std::function<bool(TMessageKind pKind, const QString& pText)>;

// Installs pHook (an empty hook shows real boxes again) and returns the one it replaced.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook pHook);

} // namespace snipvault
