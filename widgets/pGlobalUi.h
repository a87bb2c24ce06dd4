#pragma once

// The shared window-side helpers: the program's title, form fonts and names, message boxes
// titled with the program's name, the busy cursor and the scoped flag. They live with the
// widgets because the core libraries have none.

#include <QFont>
#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace snipvault {

// Turns a hotkey setting text such as "Alt + Shift + O" into modifier bits (THotKeyModifier)
// and a virtual-key code. Words and letter case do not matter; anything but exactly one key
// character left after the modifier words gives the I key.
void ParseHotKeyText(const QString& pText, uint32_t& pModifiers, uint32_t& pVirtualKey);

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

// The top-level error report: shows the text of an error that reached the edge of an event
// handler in the error box titled "Snipvault"; the program then carries on. Nothing is shown
// while the program is ending (see BeginProgramEnd).
void ReportError(const std::exception& pError);
// The same for an error that is no std::exception.
void ReportUnknownError();

// Runs pAction and hands anything it throws to the error report. Qt is built without exception
// support: an error unwinding through its dispatch skips its clean-up, so every entry point from
// Qt (slot, event override, timer, action) runs its body through here. False when it threw.
template <typename TAction> bool RunGuarded(TAction&& pAction) noexcept
{
    try {
        std::forward<TAction>(pAction)();
        return true;
    } catch (const std::exception& e) {
        ReportError(e);
    } catch (...) {
        ReportUnknownError();
    }
    return false;
}

// A slot for connect() that calls pSlot on pObject through RunGuarded, with the signal's
// arguments: connect(button, &QPushButton::clicked, this, Guarded(this, &TfmX::btClick)).
template <typename TObject, typename... TArgs>
auto Guarded(TObject* pObject, void (TObject::*pSlot)(TArgs...))
{
    return [pObject, pSlot](TArgs... pArgs) {
        RunGuarded([&] { (pObject->*pSlot)(std::forward<TArgs>(pArgs)...); });
    };
}

template <typename TObject, typename... TArgs>
auto Guarded(const TObject* pObject, void (TObject::*pSlot)(TArgs...) const)
{
    return [pObject, pSlot](TArgs... pArgs) {
        RunGuarded([&] { (pObject->*pSlot)(std::forward<TArgs>(pArgs)...); });
    };
}

namespace guard_detail {
    template <typename TFunctor, typename TClass, typename... TArgs>
    auto Wrap(TFunctor pFunctor, void (TClass::*)(TArgs...) const)
    {
        return [pFunctor = std::move(pFunctor)](TArgs... pArgs) {
            RunGuarded([&] { pFunctor(std::forward<TArgs>(pArgs)...); });
        };
    }
} // namespace guard_detail

// The same for a lambda (not generic, not mutable): Guarded([this](const QPoint& pAt) {...}).
template <typename TFunctor> auto Guarded(TFunctor pFunctor)
{
    return guard_detail::Wrap(std::move(pFunctor), &TFunctor::operator());
}

// The program is ending (Quit, a termination signal, the end of the desktop session, a started
// installer): every transfer is aborted at once, later ones fail at once, and no message box is
// shown any more (nobody would answer it, and it would hold the end up). Only lock-free atomic
// stores, so a signal handler may call it.
void BeginProgramEnd();
// True from BeginProgramEnd on.
bool ProgramEnding();
// Tests only: the program runs on as before BeginProgramEnd.
void CancelProgramEnd();

// Answers a message box instead of showing it: gets the kind and the text, and returns true for
// "Yes" (ignored for the other kinds). Tests install one so that no modal box ever blocks them.
using TMessageBoxHook = std::function<bool(TMessageKind pKind, const QString& pText)>;

// Installs pHook (an empty hook shows real boxes again) and returns the one it replaced.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook pHook);

} // namespace snipvault
