#pragma once

// Password hashing, session tokens and installer signatures of the reference clip service.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace snipvault::server {

// Argon2id limits: the interactive ones protect real accounts; the minimal ones keep tests fast.
enum class THashCost { hcInteractive, hcMinimal };

// Raised when the cryptographic library cannot do its job (no memory, bad key file).
class ECryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Initialises libsodium once per process; safe to call from any thread.
void InitCrypto();

// A salted argon2id hash of pPassword in libsodium's self-describing text form.
std::string HashPassword(std::string_view pPassword, THashCost pCost);

// True when pPassword matches pHash (made by HashPassword with any cost).
bool VerifyPassword(const std::string& pHash, std::string_view pPassword);

// 256 random bits as 64 lower-case hex digits: safe in a URL query without encoding.
std::string RandomToken();

// The stored form of a token: its 32-byte BLAKE2b digest, so a copied database holds no token.
std::string TokenDigest(std::string_view pToken);

// A random password of pLength characters from an alphabet without look-alike characters.
std::string RandomPassword(int pLength);

// Compares two secrets in time that does not depend on where they differ.
bool SecretEquals(std::string_view pA, std::string_view pB);

// Standard base64 with padding.
std::string Base64Encode(std::string_view pBytes);

// Why: one argon2id hash takes 64 MiB, so a burst of log-ins or sign-ups could take all of the
// machine's memory; with the gate at most pLimit hashes run at once and the others wait.
class THashGate {
public:
    explicit THashGate(int pLimit);
    THashGate(const THashGate&) = delete;
    THashGate& operator=(const THashGate&) = delete;

    // Runs pWork once fewer than the limit are running, and answers its result.
    template <class TWork> auto Run(TWork&& pWork)
    {
        TPass pass(*this);
        return pWork();
    }

    // The most hashes that ever ran at once (tests check the bound).
    int Peak() const;

private:
    class TPass {
    public:
        explicit TPass(THashGate& pGate);
        ~TPass();
        TPass(const TPass&) = delete;
        TPass& operator=(const TPass&) = delete;

    private:
        THashGate& mGate;
    };

    const int mLimit;
    mutable std::mutex mMutex;
    std::condition_variable mFree;
    int mRunning = 0;
    int mPeak = 0;
};

// Why: the paster starts a downloaded installer only when its Ed25519 signature verifies, so the
// feed carries a signature of each installer file, made with a key that never enters the
// repository. Signing reads the whole file; results are kept per file state.
class TInstallerSigner {
public:
    // Loads an Ed25519 private key from a PEM file; throws ECryptoError when it is not one.
    explicit TInstallerSigner(const std::string& pKeyPath);
    ~TInstallerSigner();
    TInstallerSigner(const TInstallerSigner&) = delete;
    TInstallerSigner& operator=(const TInstallerSigner&) = delete;

    // Base64 signature of the whole file at pPath; empty when the file cannot be read.
    std::string SignFile(const std::string& pPath);

    // Base64 signature of pBytes.
    std::string Sign(std::string_view pBytes) const;

private:
    struct TKey;
    std::unique_ptr<TKey> mKey;
    std::mutex mMutex;
    std::map<std::string, std::pair<std::string, std::string>>
        mCache; // path -> file state, signature
};

} // namespace snipvault::server
