#pragma once

// Pieces that every real backend does the same way through Qt, so that each backend only holds
// what is native to its desktop.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace snipvault {

// Opens a URL (anything with a scheme) or a local file with the desktop's default handler.
// Failures are not reported: the program never tells the user about them.
void OpenWithDesktop(const QString& pTarget);

// Starts pFileName with pArguments in pDirectory (the current folder when empty), without a
// shell and without waiting; false when it could not be started.
bool StartDetachedProgram(
    const QString& pFileName, const QStringList& pArguments, const QString& pDirectory);

// MIME format that marks the program's own clipboard writes.
QString OwnWriteFormat();

// Value of that format for this process: a marker copied from an earlier run or another user's
// copy of the program does not count as our write.
QByteArray OwnWriteToken();

} // namespace snipvault
