#include "update/cInstaller.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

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

    struct TKeyDeleter {
        void operator()(EVP_PKEY* pKey) const { EVP_PKEY_free(pKey); }
    };
    struct TContextDeleter {
        void operator()(EVP_MD_CTX* pContext) const { EVP_MD_CTX_free(pContext); }
    };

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
    const std::unique_ptr<EVP_PKEY, TKeyDeleter> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519,
        nullptr, reinterpret_cast<const unsigned char*>(pPublicKey.constData()), kKeyBytes));
    const std::unique_ptr<EVP_MD_CTX, TContextDeleter> context(EVP_MD_CTX_new());
    if (!key || !context) {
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
    // Ed25519 hashes internally, hence no digest.
    return EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(),
               reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), bytes, size_t(size))
        == 1;
}

} // namespace snipvault
