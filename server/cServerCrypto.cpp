/*
 * Wraps libsodium and OpenSSL for the service's secrets: password hashing and checking, random
 * tokens and passwords, token digests, length-checked constant-time comparison, Base64, and
 * Ed25519 signing of installer files. Every function that uses libsodium first calls InitCrypto,
 * which initialises the library once per process. THashGate caps how many password hashes run at
 * once through its scoped TPass. TInstallerSigner holds one loaded private key and caches file
 * signatures by path, size and modification time.
 */
#include "server/cServerCrypto.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace snipvault::server {

void InitCrypto()
{
    static std::once_flag sOnce;
    // If sodium_init fails the lambda throws, std::call_once leaves the flag unset, and the next
    // call tries again.
    std::call_once(sOnce, [] {
        if (sodium_init() < 0) {
            throw ECryptoError("libsodium cannot be initialised");
        }
    });
}

std::string HashPassword(std::string_view pPassword, THashCost pCost)
{
    InitCrypto();
    // hcMinimal uses libsodium's lowest limits and every other cost uses the interactive ones. The
    // produced string embeds the algorithm, limits and salt, which is why VerifyPassword needs no
    // cost.
    const bool minimal = pCost == THashCost::hcMinimal;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pPassword.data(), pPassword.size(),
            minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
            minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0) {
        throw ECryptoError("out of memory while hashing a password");
    }
    return std::string(out);
}

bool VerifyPassword(const std::string& pHash, std::string_view pPassword)
{
    InitCrypto();
    return crypto_pwhash_str_verify(pHash.c_str(), pPassword.data(), pPassword.size()) == 0;
}

THashGate::THashGate(int pLimit)
    : mLimit(pLimit > 0 ? pLimit : 1)
{
}

int THashGate::Peak() const
{
    std::lock_guard lock(mMutex);
    return mPeak;
}

THashGate::TPass::TPass(THashGate& pGate)
    : mGate(pGate)
{
    std::unique_lock lock(mGate.mMutex);
    // Blocks until a slot is free. The peak is taken after the increment, so two passes held at
    // once record 2.
    mGate.mFree.wait(lock, [this] { return mGate.mRunning < mGate.mLimit; });
    mGate.mPeak = std::max(mGate.mPeak, ++mGate.mRunning);
}

THashGate::TPass::~TPass()
{
    {
        std::lock_guard lock(mGate.mMutex);
        --mGate.mRunning;
    }
    // The count drops under the lock, and one waiter is woken after the lock is released.
    mGate.mFree.notify_one();
}

std::string RandomToken()
{
    InitCrypto();
    unsigned char bytes[32];
    // 32 random bytes become 64 hex characters.
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return std::string(hex);
}

std::string TokenDigest(std::string_view pToken)
{
    InitCrypto();
    unsigned char digest[32];
    // Unkeyed 32-byte BLAKE2b digest, answered as raw bytes rather than text.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(pToken.data()),
        pToken.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string RandomPassword(int pLength)
{
    InitCrypto();
    // The alphabet leaves out the look-alikes l, o, I, O, 0 and 1. randombytes_uniform picks each
    // index without modulo bias, so 16 characters from these 56 give about 93 bits.
    static constexpr std::string_view kAlphabet
        = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string result;
    for (int i = 0; i < pLength; ++i) {
        result += kAlphabet[randombytes_uniform(static_cast<uint32_t>(kAlphabet.size()))];
    }
    return result;
}

bool SecretEquals(std::string_view pA, std::string_view pB)
{
    InitCrypto();
    // Differing lengths answer false at once, so only the length, never the contents, affects
    // timing.
    if (pA.size() != pB.size()) {
        return false;
    }
    return pA.empty() || sodium_memcmp(pA.data(), pB.data(), pA.size()) == 0;
}

std::string Base64Encode(std::string_view pBytes)
{
    InitCrypto();
    std::string out(sodium_base64_encoded_len(pBytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(pBytes.data()),
        pBytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // drop the terminating NUL that the length counts
    return out;
}

struct TInstallerSigner::TKey {
    EVP_PKEY* mPkey = nullptr;
    ~TKey() { EVP_PKEY_free(mPkey); }
};

TInstallerSigner::TInstallerSigner(const std::string& pKeyPath)
    : mKey(std::make_unique<TKey>())
{
    FILE* file = std::fopen(pKeyPath.c_str(), "rb");
    if (file == nullptr) {
        throw ECryptoError("cannot open the feed key file " + pKeyPath);
    }
    mKey->mPkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    // Any key that is not Ed25519 is refused here, so Sign only ever meets that key type.
    if (mKey->mPkey == nullptr || EVP_PKEY_get_base_id(mKey->mPkey) != EVP_PKEY_ED25519) {
        throw ECryptoError("the feed key file " + pKeyPath + " holds no Ed25519 private key");
    }
}

TInstallerSigner::~TInstallerSigner() = default;

std::string TInstallerSigner::Sign(std::string_view pBytes) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) {
        throw ECryptoError("out of memory while signing");
    }
    // An Ed25519 signature is 64 bytes, and its Base64 form is 88 characters.
    std::string signature(64, '\0');
    size_t length = signature.size();
    // Ed25519 hashes internally, hence no digest here.
    const bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, mKey->mPkey) == 1
        && EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
               reinterpret_cast<const unsigned char*>(pBytes.data()), pBytes.size())
            == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        throw ECryptoError("signing failed");
    }
    signature.resize(length);
    return Base64Encode(signature);
}

std::string TInstallerSigner::SignFile(const std::string& pPath)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(pPath, error);
    if (error) {
        return {};
    }
    const auto stamp = std::filesystem::last_write_time(pPath, error);
    if (error) {
        return {};
    }
    // The cache entry is found by path and checked against size and modification time, so a
    // replaced installer is signed again.
    const std::string cacheKey = pPath + '|' + std::to_string(size) + '|'
        + std::to_string(stamp.time_since_epoch().count());
    // The lock covers both reading and signing, so a second request for the same file waits and
    // then finds the cached signature.
    std::lock_guard lock(mMutex);
    if (const auto found = mCache.find(pPath);
        found != mCache.end() && found->second.first == cacheKey) {
        return found->second.second;
    }
    std::ifstream in(pPath, std::ios::binary);
    // A failure to stat or read the file answers an empty string, while a signing failure still
    // throws from Sign.
    if (!in) {
        return {};
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string signature = Sign(bytes);
    mCache[pPath] = { cacheKey, signature };
    return signature;
}

} // namespace snipvault::server
