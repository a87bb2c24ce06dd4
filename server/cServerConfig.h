#pragma once

// Settings of one running reference clip service.

#include "server/cServerCrypto.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace snipvault::server {

// Everything the service needs to run, gathered in one value so that the command line, the tests
// and the benchmark build a service the same way.
struct TServerConfig {
    std::string mDbPath; // SQLite file; made when missing
    std::string mHost = "127.0.0.1"; // address to listen on
    int mPort = 8750; // 0 lets the system choose one (tests)
    std::string mTlsCert; // PEM certificate chain; with mTlsKey turns on https
    std::string mTlsKey; // PEM private key of mTlsCert
    std::string
        mPublicUrl; // scheme://host[:port] used in links; empty: made from the listen address
    int mServerDelay = 3600; // seconds, the "delay" the catalogue asks the paster to wait
    std::int64_t mSessionLifetime = 30 * 24 * 3600; // seconds a session lives after its last use
    std::string mFeedKeyPath; // Ed25519 private key (PEM) that signs installers; empty: unsigned
    THashCost mHashCost = THashCost::hcInteractive; // argon2id limits of new password hashes
    std::size_t mMaxBodyBytes = 1024 * 1024; // bytes, the largest request body accepted
    int mThreads = 8; // requests handled at once
    int mMaxConnections = 512; // connections served at once (idle and slow ones included)
    int mMaxHashes = 2; // password hashes computed at once (each takes 64 MiB)
    // Receives each access-log line (no line break); empty writes them to stderr.
    std::function<void(std::string_view)> mAccessLog;
    bool mQuiet = false; // no access log at all
    // Current time in seconds since the epoch; empty uses the system clock (tests move time on).
    std::function<std::int64_t()> mClock;
};

} // namespace snipvault::server
