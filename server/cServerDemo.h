#pragma once

// Demo data, so that a fresh service shows something worth pasting.

#include "server/cServerStore.h"

#include <optional>
#include <string>

namespace snipvault::server {

// The account the demo data belongs to.
struct TDemoLogin {
    std::string mEmail;
    std::string mPassword; // generated afresh; shown once, stored only as a hash
};

// The demo account's e-mail address.
inline constexpr const char* kDemoEmail = "demo@snipvault.test";

// On an empty database: makes the demo account (two teams, a few projects, some twenty clips
// with tags and keys) and answers its login. nullopt, changing nothing, when any user exists.
std::optional<TDemoLogin> MakeDemoData(TServerStore& pStore);

} // namespace snipvault::server
