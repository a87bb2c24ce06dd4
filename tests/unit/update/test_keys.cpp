/*
 * Builds throwaway Ed25519 key pairs with OpenSSL and signs byte arrays with them, plus helpers
 * for seeded random bytes and whole-file reads and writes. The OpenSSL key lives in TKey, owned
 * through a unique_ptr, so its type stays out of the header and the key is freed with the pair.
 * Key, signing and PEM failures throw std::runtime_error, while the file helpers report failure as
 * false or an empty array.
 */
#include "test_keys.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <random>
#include <stdexcept>

namespace snipvault::test {

struct TTestKeyPair::TKey {
    EVP_PKEY* mPkey = nullptr;
    // EVP_PKEY_free does nothing on a null key, so a TKey whose generation failed is still
    // destroyed without error.
    ~TKey() { EVP_PKEY_free(mPkey); }
};

TTestKeyPair::TTestKeyPair()
    : mKey(std::make_unique<TKey>())
{
    mKey->mPkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (mKey->mPkey == nullptr) {
        // mKey is already built when this throws, so its destructor still runs.
        throw std::runtime_error("no Ed25519 key could be made");
    }
}

TTestKeyPair::~TTestKeyPair() = default;

QByteArray TTestKeyPair::PublicKey() const
{
    QByteArray key(32, '\0');
    size_t length = size_t(key.size());
    // length goes in as the buffer size and comes back as the bytes written; anything but 32 is
    // refused.
    if (EVP_PKEY_get_raw_public_key(
            mKey->mPkey, reinterpret_cast<unsigned char*>(key.data()), &length)
            != 1
        || length != 32) {
        throw std::runtime_error("the public key cannot be read");
    }
    return key;
}

QString TTestKeyPair::Sign(const QByteArray& pBytes) const
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    // Ed25519 takes no separate digest, hence the null digest and one EVP_DigestSign over all
    // bytes; the && chain stops at the first failed step, and the context is freed below on every
    // path.
    const bool ok = context != nullptr
        && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, mKey->mPkey) == 1
        && EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
               reinterpret_cast<const unsigned char*>(pBytes.constData()), size_t(pBytes.size()))
            == 1;
    EVP_MD_CTX_free(context);
    if (!ok) {
        throw std::runtime_error("signing failed");
    }
    // Only length bytes are kept, 64 for Ed25519, which base64 turns into 88 ASCII characters.
    return QString::fromLatin1(signature.left(qsizetype(length)).toBase64());
}

void TTestKeyPair::WritePrivateKeyPem(const QString& pPath) const
{
    FILE* file = std::fopen(QFile::encodeName(pPath).constData(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("the key file cannot be written");
    }
    const int ok = PEM_write_PrivateKey(file, mKey->mPkey, nullptr, nullptr, 0, nullptr, nullptr);
    // Closed before the check, so the handle is released even when writing failed.
    std::fclose(file);
    if (ok != 1) {
        throw std::runtime_error("the key file cannot be written");
    }
}

QByteArray RandomBytes(qsizetype pSize, quint32 pSeed)
{
    std::mt19937 random(pSeed);
    QByteArray bytes(pSize, '\0');
    for (char& c : bytes) {
        // The low 8 bits of each 32-bit mt19937 output make one byte.
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

bool WriteFile(const QString& pPath, const QByteArray& pBytes)
{
    QFile file(pPath);
    // Truncate drops any longer old content; a short write counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(pBytes) == pBytes.size();
}

QByteArray ReadFile(const QString& pPath)
{
    QFile file(pPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace snipvault::test
