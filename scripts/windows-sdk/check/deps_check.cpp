// Exercises curl (Schannel), libsodium (Ed25519), pugixml and RapidJSON once each; exits
// non-zero on the first failure.
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <pugixml.hpp>
#include <rapidjson/document.h>
#include <sodium.h>

namespace {

// Prints the failed step to stderr and returns 1, so that main can return it as the exit status at
// once.
int fail(const char* what)
{
    std::fprintf(stderr, "deps_check: %s\n", what);
    return 1;
}

} // namespace

int main()
{
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return fail("curl_global_init");
    }
    std::printf("%s\n", curl_version());
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // A curl built with another TLS backend, or with none (ssl_version null), fails here, before
    // any handle is made.
    if (info->ssl_version == nullptr || std::strstr(info->ssl_version, "Schannel") == nullptr) {
        return fail("curl has no Schannel");
    }
    CURL* curl = curl_easy_init();
    // Only checks that the handle accepts an option; no request is ever performed, so the check
    // needs no network.
    if (curl == nullptr
        || curl_easy_setopt(curl, CURLOPT_URL, "https://example.invalid/") != CURLE_OK) {
        return fail("curl easy handle");
    }
    curl_easy_cleanup(curl);
    curl_global_cleanup();

    if (sodium_init() < 0) {
        return fail("sodium_init");
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char sig[crypto_sign_BYTES];
    const unsigned char message[] = "installer";
    crypto_sign_keypair(pk, sk);
    // sizeof message counts the terminating NUL, so 10 bytes are signed. The verification below
    // uses the same length.
    crypto_sign_detached(sig, nullptr, message, sizeof message, sk);
    if (crypto_sign_verify_detached(sig, message, sizeof message, pk) != 0) {
        return fail("Ed25519 signature refused");
    }
    // Flipping one bit of the signature must make verification fail, or the library is accepting
    // forgeries.
    sig[0] ^= 1;
    if (crypto_sign_verify_detached(sig, message, sizeof message, pk) == 0) {
        return fail("Ed25519 forged signature accepted");
    }
    std::printf("libsodium %s\n", sodium_version_string());

    pugi::xml_document xml;
    if (!xml.load_string("<feed><item version='1.2'/></feed>")
        || std::strcmp(xml.child("feed").child("item").attribute("version").value(), "1.2") != 0) {
        return fail("pugixml");
    }

    rapidjson::Document json;
    // The key "a" appears twice. Parsing still succeeds, and FindMember is expected to return the
    // first member, whose value is 1.
    json.Parse(R"({"a":1,"a":2})");
    if (json.HasParseError() || json.FindMember("a")->value.GetInt() != 1) {
        return fail("RapidJSON");
    }

    std::printf("deps_check: curl, libsodium, pugixml and RapidJSON OK\n");
    return 0;
}
