#pragma once

// The update feed that the paster reads: one RSS item for the configured release.

#include "server/cServerStore.h"

#include <cstdint>
#include <optional>
#include <string>

namespace snipvault::server {

// What the feed says about the installer file of a release.
struct TFeedEnclosure {
    std::string mUrl; // absolute download address
    std::uintmax_t mLength = 0; // bytes
    std::string mSignature; // base64 Ed25519 signature of the file; empty: omitted
};

// Release notes (plain text) as the HTML fragment the paster shows: escaped, lines joined by <br>.
std::string NotesToHtml(const std::string& pNotes);

// The RSS 2.0 document; without a release the channel has no item ("no update information").
std::string BuildFeed(const std::string& pPublicUrl, const std::optional<TRelease>& pRelease,
    const TFeedEnclosure& pEnclosure);

} // namespace snipvault::server
