#pragma once

// The downloaded installer: where it is put, whether its signature holds, making it runnable.

#include <QByteArray>
#include <QString>

namespace snipvault {

// The file name of the downloaded installer, the same on every system.
inline const char* const kInstallerFileName = "snipvaultsetup.exe";

// The raw 32-byte Ed25519 public key this program was built with (the build setting
// SNIPVAULT_UPDATE_PUBLIC_KEY); empty when none was set, and then no installer verifies.
QByteArray UpdatePublicKey();

// True when pSignature (base64 of a 64-byte Ed25519 signature) signs the whole file at pPath
// under pPublicKey (raw 32 bytes). False for a missing or malformed signature or key, and for a
// file that cannot be read.
bool VerifyInstallerSignature(
    const QString& pPath, const QString& pSignature, const QByteArray& pPublicKey);

// The folder the installer is downloaded to, made when missing; empty when there is none. On
// Windows the user's own temporary folder; elsewhere the shared temporary folder is open to
// every user, so a subfolder that only this user can write to, checked to be ours.
QString InstallerFolder();

// Lets the file be run as a program where the system needs a mark for that; false on failure.
bool MakeExecutable(const QString& pPath);

} // namespace snipvault
