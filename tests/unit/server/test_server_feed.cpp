// The product web site: the update feed as the paster reads it, its installer signature, the
// installer download with byte ranges, and the product page.

#include "server_fixture.h"

#include "server/cServerCli.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <pugixml.hpp>
#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace snipvault::server::test {
namespace {

    // The same seed gives the same bytes on every run, and each byte is the low 8 bits of one
    // draw. Tests use distinct seeds so that replaced files differ.
    std::string RandomBytes(std::size_t pSize, unsigned pSeed)
    {
        std::mt19937 random(pSeed);
        std::string bytes(pSize, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random() & 0xFF);
        }
        return bytes;
    }

    // Truncating makes a rewritten file hold exactly the new bytes, which the replaced-installer
    // test depends on.
    void WriteFile(const std::string& pPath, const std::string& pBytes)
    {
        std::ofstream out(pPath, std::ios::binary | std::ios::trunc);
        out << pBytes;
    }

    // The feed's item as the paster reads it.
    struct FeedItem {
        // False when the channel has no item; the other fields are then empty.
        bool mPresent = false;
        std::string mTitle;
        std::string mDescription;
        std::string mUrl;
        std::string mLength;
        std::string mType;
        std::string mSignature;
        // Kept apart from mSignature so a missing attribute can be told from an empty one.
        bool mHasSignature = false;
    };

    // Reads only the first item of the channel. pugixml gives empty strings for missing nodes and
    // attributes, so an absent item yields an empty FeedItem rather than a failure. A bad document
    // fails the expectation, but the function still returns.
    FeedItem ReadFeed(const std::string& pXml)
    {
        pugi::xml_document document;
        EXPECT_TRUE(document.load_string(pXml.c_str())) << pXml;
        FeedItem item;
        const pugi::xml_node channel = document.child("rss").child("channel");
        EXPECT_TRUE(channel);
        const pugi::xml_node node = channel.child("item");
        item.mPresent = bool(node);
        item.mTitle = node.child("title").text().get();
        item.mDescription = node.child("description").text().get();
        const pugi::xml_node enclosure = node.child("enclosure");
        item.mUrl = enclosure.attribute("url").value();
        item.mLength = enclosure.attribute("length").value();
        item.mType = enclosure.attribute("type").value();
        item.mHasSignature = bool(enclosure.attribute("signature"));
        item.mSignature = enclosure.attribute("signature").value();
        return item;
    }

    class FeedTest : public StoreTest {
    protected:
        // Checks the status and content type, and returns an empty string if the request failed,
        // which then fails ReadFeed's load check.
        std::string Feed()
        {
            auto reply = Client().Get("/snipvault_paster_for_pc.xml");
            EXPECT_TRUE(reply && reply->status == 200);
            EXPECT_EQ(reply ? reply->get_header_value("Content-Type") : "",
                "application/rss+xml; charset=utf-8");
            return reply ? reply->body : std::string();
        }

        // Adds a release through the command line, as an administrator would.
        void AddRelease(const std::string& pVersion, const std::string& pBuild,
            const std::string& pFile, const std::string& pNotes)
        {
            // Adds the release through the same parser and admin command an administrator runs,
            // against this test's database. A nonzero exit stops the test and shows stderr.
            TCommandLine command = ParseCommandLine(
                { "--db", Database(), "add-release", pVersion, pBuild, pFile, "--notes", pNotes });
            std::istringstream in;
            std::ostringstream out;
            std::ostringstream err;
            ASSERT_EQ(RunAdminCommand(command, in, out, err), 0) << err.str();
        }
    };

    // Without any release the feed is still a valid RSS channel, only without an item.
    TEST_P(FeedTest, NoReleaseGivesAChannelWithoutItem)
    {
        const FeedItem item = ReadFeed(Feed());
        EXPECT_FALSE(item.mPresent);
    }

    TEST_P(FeedTest, TheLatestReleaseIsAnnouncedUnsignedWithoutAKey)
    {
        // The space in the file name must come out as %20 in the enclosure URL.
        const std::string installer = DatabaseFolder() + "/snipvault setup.exe";
        WriteFile(installer, RandomBytes(1000, 1));
        AddRelease("2", "5", installer, "Faster <search>\nFixes & more");
        AddRelease("2", "6", installer, "Newer");

        const FeedItem item = ReadFeed(Feed());
        ASSERT_TRUE(item.mPresent);
        // Of builds 2.5 and 2.6 only the newer is announced, with its own notes, and the length is
        // the file's 1000 bytes.
        EXPECT_EQ(item.mTitle, "Version 2.6");
        EXPECT_EQ(item.mDescription, "Newer");
        EXPECT_EQ(item.mUrl, mServer->PublicUrl() + "/downloads/snipvault%20setup.exe");
        EXPECT_EQ(item.mLength, "1000");
        EXPECT_EQ(item.mType, "application/octet-stream");
        // No key is configured in this suite, so the enclosure has no signature attribute.
        EXPECT_FALSE(item.mHasSignature);

        // Notes are plain text: the paster gets them as an HTML fragment with the text escaped.
        AddRelease("2", "7", installer, "Faster <search>\nFixes & more");
        // The angle brackets and the ampersand come out as entities, and the line feed as <br>.
        EXPECT_EQ(ReadFeed(Feed()).mDescription, "Faster &lt;search&gt;<br>Fixes &amp; more");

        // An installer that has gone is not announced.
        std::remove(installer.c_str());
        // Removing the file takes the release out of the feed on the next request.
        EXPECT_FALSE(ReadFeed(Feed()).mPresent);
    }

    class SignedFeedTest : public FeedTest {
    protected:
        // Makes a fresh Ed25519 key for each test and writes it as an unencrypted PEM file into
        // the database folder. It points the server at that file and keeps the key to verify
        // signatures; an ASSERT here returns early from Configure.
        void Configure(TServerConfig& pConfig) override
        {
            EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
            ASSERT_NE(key, nullptr);
            mKey.reset(key);
            pConfig.mFeedKeyPath = DatabaseFolder() + "/feed-key.pem";
            FILE* file = std::fopen(pConfig.mFeedKeyPath.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
            std::fclose(file);
        }

        // Decodes the signature as standard base64 into at most 128 bytes, returning false if
        // decoding fails. It then checks the bytes with one-shot EVP_DigestVerify and no digest,
        // since Ed25519 signs the whole message.
        bool Verifies(const std::string& pSignature, const std::string& pBytes) const
        {
            unsigned char raw[128];
            size_t length = 0;
            if (sodium_base642bin(raw, sizeof raw, pSignature.c_str(), pSignature.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
                != 0) {
                return false;
            }
            EVP_MD_CTX* context = EVP_MD_CTX_new();
            const bool ok
                = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, mKey.get()) == 1
                && EVP_DigestVerify(context, raw, length,
                       reinterpret_cast<const unsigned char*>(pBytes.data()), pBytes.size())
                    == 1;
            EVP_MD_CTX_free(context);
            return ok;
        }

        // Lets the unique_ptr free the key with EVP_PKEY_free when the test ends.
        struct KeyFree {
            void operator()(EVP_PKEY* pKey) const { EVP_PKEY_free(pKey); }
        };
        std::unique_ptr<EVP_PKEY, KeyFree> mKey;
    };

    // The signature covers the whole installer: the exact bytes verify, and the same bytes less
    // the first one do not.
    TEST_P(SignedFeedTest, EnclosureCarriesAnEd25519SignatureOfTheWholeFile)
    {
        const std::string installer = DatabaseFolder() + "/setup.exe";
        const std::string first = RandomBytes(300000, 2);
        WriteFile(installer, first);
        AddRelease("3", "0", installer, "");
        const FeedItem item = ReadFeed(Feed());
        ASSERT_TRUE(item.mHasSignature);
        EXPECT_TRUE(Verifies(item.mSignature, first));
        EXPECT_FALSE(Verifies(item.mSignature, first.substr(1)));

        // A replaced file is signed afresh.
        const std::string second = RandomBytes(300001, 3);
        WriteFile(installer, second);
        const FeedItem again = ReadFeed(Feed());
        EXPECT_EQ(again.mLength, "300001");
        EXPECT_TRUE(Verifies(again.mSignature, second));
    }

    // Serves the installer whole with Accept-Ranges, and in single byte ranges with 206 and
    // Content-Range. Unsatisfiable ranges get 416, and nothing outside the release's file is
    // found.
    TEST_P(FeedTest, InstallerDownloadsWholeOrInByteRanges)
    {
        const std::string installer = DatabaseFolder() + "/setup.exe";
        const std::string bytes = RandomBytes(200000, 4);
        WriteFile(installer, bytes);
        AddRelease("2", "5", installer, "");
        const std::string path = "/downloads/setup.exe";

        auto whole = Client().Get(path);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->status, 200);
        EXPECT_TRUE(whole->body == bytes);
        EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");

        struct Case {
            std::string mRange;
            int mStatus;
            std::size_t mFrom;
            std::size_t mLength;
            std::string mContentRange;
        };
        const std::vector<Case> cases = {
            { "bytes=10-19", 206, 10, 10, "bytes 10-19/200000" },
            { "bytes=199990-", 206, 199990, 10, "bytes 199990-199999/200000" },
            { "bytes=-5", 206, 199995, 5, "bytes 199995-199999/200000" },
            { "bytes=150000-999999", 206, 150000, 50000, "bytes 150000-199999/200000" },
            { "bytes=200000-", 416, 0, 0, "bytes */200000" },
            { "bytes=300000-400000", 416, 0, 0, "bytes */200000" },
            { "bytes=-0", 416, 0, 0, "bytes */200000" },
        };
        for (const auto& c : cases) {
            auto reply = Client().Get(path, { { "Range", c.mRange } });
            ASSERT_TRUE(reply) << c.mRange;
            EXPECT_EQ(reply->status, c.mStatus) << c.mRange;
            EXPECT_EQ(reply->get_header_value("Content-Range"), c.mContentRange) << c.mRange;
            EXPECT_EQ(reply->body.size(), c.mLength) << c.mRange;
            EXPECT_TRUE(reply->body == bytes.substr(c.mFrom, c.mLength)) << c.mRange;
        }

        // Resuming after a broken transfer gives the file exactly.
        auto head = Client().Get(path, { { "Range", "bytes=0-65535" } });
        auto rest = Client().Get(path, { { "Range", "bytes=65536-" } });
        ASSERT_TRUE(head && rest);
        EXPECT_TRUE(head->body + rest->body == bytes);

        // An unknown name, an escaped "../" toward the database file and the bare folder all
        // answer 404.
        for (const std::string& missing : std::vector<std::string> {
                 "/downloads/other.exe", "/downloads/..%2Fclips.sqlite", "/downloads/" }) {
            auto reply = Client().Get(missing);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, 404) << missing;
        }
    }

    // Before a release the page has no download link. After one, it links the installer by
    // absolute URL, names the version, escapes the notes and links the sign-in page by relative
    // path.
    TEST_P(FeedTest, ProductPageLinksTheDownloadAndTheSignIn)
    {
        auto before = Client().Get("/");
        ASSERT_TRUE(before);
        EXPECT_EQ(before->status, 200);
        EXPECT_EQ(before->body.find("/downloads/"), std::string::npos);

        const std::string installer = DatabaseFolder() + "/setup.exe";
        // Two bytes are enough, as only the page's content is checked.
        WriteFile(installer, "MZ");
        AddRelease("2", "5", installer, "Notes & <more>");
        auto page = Client().Get("/");
        ASSERT_TRUE(page);
        EXPECT_NE(page->body.find("href=\"" + mServer->PublicUrl() + "/downloads/setup.exe\""),
            std::string::npos);
        EXPECT_NE(page->body.find("Snipvault 2.5"), std::string::npos);
        EXPECT_NE(page->body.find("Notes &amp; &lt;more&gt;"), std::string::npos);
        EXPECT_NE(page->body.find("href=\"/users/sign_in\""), std::string::npos);
    }

    // Both suites run once per store.
    INSTANTIATE_TEST_SUITE_P(Stores, FeedTest, AllStores(), StoreName);
    INSTANTIATE_TEST_SUITE_P(Stores, SignedFeedTest, AllStores(), StoreName);

} // namespace
} // namespace snipvault::server::test
