#pragma once

// The downloaded installer: its name and whether its signature holds. Where it is put and how
// it is made runnable are the system's (TSystemServices).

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

} // namespace snipvault
