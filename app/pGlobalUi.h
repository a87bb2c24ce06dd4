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

// Answers a message box instead of showing it: gets the kind and the text, and returns true for
// "Yes" (ignored for the other kinds). Tests install one so that no modal box ever blocks them.
using TMessageBoxHook = std::function<bool(TMessageKind pKind, const QString& pText)>;

// Installs pHook (an empty hook shows real boxes again) and returns the one it replaced.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook pHook);

} // namespace snipvault
