#pragma once

// Throwaway Ed25519 keys and installer bytes for the update tests, so that no test depends on
// the key the program was built with.

#include <QByteArray>
#include <QString>

#include <memory>

namespace snipvault::test {

// A fresh Ed25519 key pair, made for one test and forgotten with it.
class TTestKeyPair {
public:
    TTestKeyPair();
    ~TTestKeyPair();
    TTestKeyPair(const TTestKeyPair&) = delete;
    TTestKeyPair& operator=(const TTestKeyPair&) = delete;

    // The raw 32-byte public key.
    QByteArray PublicKey() const;
    // The base64 signature of pBytes.
    QString Sign(const QByteArray& pBytes) const;
    // Writes the private key as a PEM file (as the reference service reads it).
    void WritePrivateKeyPem(const QString& pPath) const;

private:
    struct TKey;
    std::unique_ptr<TKey> mKey;
};

// pSize pseudo-random bytes, the same for the same seed.
QByteArray RandomBytes(qsizetype pSize, quint32 pSeed);

// Writes pBytes to pPath, replacing it; false on failure.
bool WriteFile(const QString& pPath, const QByteArray& pBytes);

// The whole content of pPath; empty when it cannot be read.
QByteArray ReadFile(const QString& pPath);

} // namespace snipvault::test
