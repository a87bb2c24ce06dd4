#pragma once

// Pieces that every real backend does the same way through Qt, so that each backend only holds
// what is native to its desktop.

#include "platform/cPlatform.h"

#include <QByteArray>
#include <QString>

namespace snipvault {

class TPlatform;

// MIME format that marks the program's own clipboard writes.
QString OwnWriteFormat();

// Value of that format for this process: a marker copied from an earlier run or another user's
// copy of the program does not count as our write.
QByteArray OwnWriteToken();

// Emits pPlatform's endRequested, after pAtOnce (when given), when the desktop's session manager
// asks the program to save its data at the end of the session (Qt's commitDataRequest).
void ForwardSessionEnd(TPlatform& pPlatform, void (*pAtOnce)());

// What the clipboard offers now, read through Qt: the text, our own write mark and a password
// manager's secret mark. Backends whose clipboard Qt reads share it, so that they cannot drift
// apart on what is recorded.
TClipboardContent ReadQtClipboard();

} // namespace snipvault
