#include "update/cInstaller.h"

#include <QFile>

#include <sodium.h>

namespace snipvault {

namespace {

    constexpr qsizetype kKeyBytes = 32;
    constexpr qsizetype kSignatureBytes = 64;

    QByteArray DecodeBase64(const QByteArray& pText, qsizetype pExpectedBytes)
    {
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            pText.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        return decoded && decoded.decoded.size() == pExpectedBytes ? decoded.decoded : QByteArray();
    }

    static_assert(kKeyBytes == crypto_sign_PUBLICKEYBYTES && kSignatureBytes == crypto_sign_BYTES);

} // namespace

QByteArray UpdatePublicKey()
{
    return DecodeBase64(QByteArrayLiteral(SNIPVAULT_UPDATE_PUBLIC_KEY), kKeyBytes);
}

bool VerifyInstallerSignature(
    const QString& pPath, const QString& pSignature, const QByteArray& pPublicKey)
{
    const QByteArray signature = DecodeBase64(pSignature.toLatin1(), kSignatureBytes);
    if (signature.isEmpty() || pPublicKey.size() != kKeyBytes) {
        return false;
    }
    // Safe to call again and from any thread; fails only without a source of randomness.
    if (sodium_init() < 0) {
        return false;
    }
    QFile file(pPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Ed25519 signs the message as a whole; mapping the file spares a copy of a large installer.
    const qint64 size = file.size();
    static const unsigned char kNothing = 0;
    const unsigned char* bytes = &kNothing;
    if (size > 0) {
        bytes = file.map(0, size);
        if (bytes == nullptr) {
            return false;
        }
    }
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()), bytes,
               static_cast<unsigned long long>(size),
               reinterpret_cast<const unsigned char*>(pPublicKey.constData()))
        == 0;
}

} // namespace snipvault
