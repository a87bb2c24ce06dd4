// The update feed: reading it, comparing its release with the program, and fetching it.

#include "service/pGlobal.h"
#include "support/fake_service.h"
#include "update/cVersionFeed.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace snipvault {
namespace {

    using test::TFakeReply;
    using test::TFakeService;

    // The program of the examples: file version 2.4.3.9, shown as 2.3.
    const TProgramVersion kProgram { 2, 4, 3, 9 };

    // Builds one item; by default it carries an enclosure with length 1000 and signature c2ln and
    // the description Notes, which the title test expects back in every case.
    QString Item(const QString& pTitle,
        const QString& pEnclosure
        = QStringLiteral("<enclosure url=\"https://example.com/setup.exe\" length=\"1000\" "
                         "signature=\"c2ln\"/>"),
        const QString& pDescription = QStringLiteral("Notes"))
    {
        // The three-argument arg fills %1 to %3 in one pass, so a % sign inside a title or notes
        // is not substituted again.
        return QStringLiteral("<item><title>%1</title><description>%2</description>%3</item>")
            .arg(pTitle, pDescription, pEnclosure);
    }

    QString Feed(const QString& pChannelContent,
        const QString& pDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
    {
        // The channel's own title comes before the items, so the parser has to look past channel
        // children that are no item.
        return pDeclaration
            + QStringLiteral("\n<rss version=\"2.0\"><channel><title>Releases</title>")
            + pChannelContent + QStringLiteral("</channel></rss>");
    }

    // The out-parameters of one parse, preset so that untouched ones can be told apart.
    struct TParsed {
        TVersionStatus mStatus = viNotAvailable;
        QString mVersion = QStringLiteral("kept");
        QString mBuild = QStringLiteral("kept");
        QString mURL = QStringLiteral("kept");
        // No length attribute can yield -7, since unreadable lengths are expected as 0, so this
        // value shows the size was left alone.
        int64_t mSize = -7;
        QString mDescription = QStringLiteral("kept");
        QString mSignature = QStringLiteral("kept");
    };

    // Every call starts from fresh preset values and compares against kProgram, so cases cannot
    // leak into one another.
    TParsed Parse(const QString& pXml)
    {
        TParsed parsed;
        parsed.mStatus = GetVersionInfoFromFeedXML(pXml, parsed.mVersion, parsed.mBuild,
            parsed.mURL, parsed.mSize, parsed.mDescription, parsed.mSignature, kProgram);
        return parsed;
    }

    TEST(VersionFeed, TitleComparedWithMajorAndRelease)
    {
        struct TCase {
            const char* mTitle;
            TVersionStatus mStatus;
            const char* mVersion;
            const char* mBuild;
        };
        // Against the program's 2.3: 3.0 has the higher major and is a new version; 2.5 has the
        // same major and build 5 above 3; 2.3 and 1.9 are not newer. The last case expects the
        // text with "Version " taken out, leaving Snipvault 10, which is no integer and so
        // compares as 0.
        const TCase cases[] = {
            { "Version 3.0", viVersionOutdated, "3", "0" },
            { "Version 2.5", viBuildOutdated, "2", "5" },
            { "Version 2.3", viAlreadyUptodate, "2", "3" },
            { "Version 1.9", viAlreadyUptodate, "1", "9" },
            // A build text that is no integer counts as build 0.
            { "Version 2.5.7", viAlreadyUptodate, "2", "5.7" },
            // Without "Version " the program's own version text stands; the build is not touched.
            { "Release 3.0", viAlreadyUptodate, "2.3", "kept" },
            { "version 3.0", viAlreadyUptodate, "2.3", "kept" },
            // Without a "." the fallback "2.3" is compared, which is no integer: version 0.
            { "Version 3", viAlreadyUptodate, "2.3", "kept" },
            { "Snipvault Version 10.1", viAlreadyUptodate, "Snipvault 10", "1" },
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.mTitle);
            // Each title goes into a one-item feed with the default enclosure and notes.
            const TParsed parsed = Parse(Feed(Item(QString::fromUtf8(c.mTitle))));
            EXPECT_EQ(parsed.mStatus, c.mStatus);
            EXPECT_EQ(parsed.mVersion, QString::fromUtf8(c.mVersion));
            EXPECT_EQ(parsed.mBuild, QString::fromUtf8(c.mBuild));
            // Read before the title is looked at, so set in every case.
            EXPECT_EQ(parsed.mURL, QStringLiteral("https://example.com/setup.exe"));
            EXPECT_EQ(parsed.mSize, 1000);
            EXPECT_EQ(parsed.mDescription, QStringLiteral("Notes"));
            EXPECT_EQ(parsed.mSignature, QStringLiteral("c2ln"));
        }
    }

    TEST(VersionFeed, OnlyTheFirstItemOfTheFirstChannelCounts)
    {
        // Within one channel the first item, 2.3, decides; the 3.0 after it would have reported a
        // new version.
        EXPECT_EQ(
            Parse(Feed(Item(QStringLiteral("Version 2.3")) + Item(QStringLiteral("Version 3.0"))))
                .mStatus,
            viAlreadyUptodate);

        const QString twoChannels = QStringLiteral(
            "<rss><meta><channel><item><title>Version 2.3</title></item></channel></meta>"
            "<channel><item><title>Version 3.0</title></item></channel></rss>");
        const TParsed first = Parse(twoChannels);
        EXPECT_EQ(first.mStatus, viAlreadyUptodate);
        // Build 3 comes from the 2.3 item inside meta; the second channel's 3.0 would have given
        // 0, so the first channel in document order is read even when it is nested.
        EXPECT_EQ(first.mBuild, QStringLiteral("3"));

        // An empty first channel is not made up for by a later one.
        const TParsed empty = Parse(QStringLiteral(
            "<rss><channel/><channel><item><title>Version 3.0</title></item></channel></rss>"));
        // viNotAvailable shows that the second channel's 3.0 item was never consulted.
        EXPECT_EQ(empty.mStatus, viNotAvailable);
    }

    TEST(VersionFeed, NoUsableFeedLeavesEveryOutParameter)
    {
        // The cut-off case holds a complete first item yet must still leave everything untouched,
        // so a document that does not end well formed is refused as a whole.
        const QString cases[] = {
            QString(), QStringLiteral("<html><body>Not found</body></html>"),
            QStringLiteral("this is no XML"),
            QStringLiteral("<rss><channel><item><title>Version 3.0</title></item>"), // cut off
            Feed(QString()), // a channel without an item
        };
        for (const QString& xml : cases) {
            SCOPED_TRACE(xml.toStdString());
            const TParsed parsed = Parse(xml);
            // A fresh TParsed supplies the preset values to compare with.
            const TParsed untouched;
            EXPECT_EQ(parsed.mStatus, viNotAvailable);
            EXPECT_EQ(parsed.mVersion, untouched.mVersion);
            EXPECT_EQ(parsed.mBuild, untouched.mBuild);
            EXPECT_EQ(parsed.mURL, untouched.mURL);
            EXPECT_EQ(parsed.mSize, untouched.mSize);
            EXPECT_EQ(parsed.mDescription, untouched.mDescription);
            EXPECT_EQ(parsed.mSignature, untouched.mSignature);
        }
    }

    TEST(VersionFeed, EnclosureFields)
    {
        struct TCase {
            const char* mEnclosure;
            const char* mURL;
            int64_t mSize;
            const char* mSignature;
        };
        // 4294967396 is 100 above 2^32, so a 32-bit read could not hold it. Text that is not all
        // digits, such as abc or 12 MB, and a missing length give 0. A missing url or enclosure
        // gives an empty address.
        const TCase cases[] = {
            { "<enclosure url=\"https://h/s.exe\" length=\"1000000\"/>", "https://h/s.exe", 1000000,
                "" },
            // 4 GiB and more are read whole.
            { "<enclosure url=\"https://h/s.exe\" length=\"4294967396\"/>", "https://h/s.exe",
                4294967396LL, "" },
            { "<enclosure url=\"https://h/s.exe\" length=\"abc\"/>", "https://h/s.exe", 0, "" },
            { "<enclosure url=\"https://h/s.exe\" length=\"12 MB\"/>", "https://h/s.exe", 0, "" },
            { "<enclosure url=\"https://h/s.exe\"/>", "https://h/s.exe", 0, "" },
            { "<enclosure length=\"5\" signature=\"AAAA\"/>", "", 5, "AAAA" },
            { "", "", 0, "" },
            // Only a direct child of the item counts.
            { "<extra><enclosure url=\"https://h/x\" length=\"9\"/></extra>", "", 0, "" },
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.mEnclosure);
            const TParsed parsed
                = Parse(Feed(Item(QStringLiteral("Version 3.0"), QString::fromUtf8(c.mEnclosure))));
            // Every case expects a new version, so a missing or broken enclosure never stops the
            // title from being compared.
            EXPECT_EQ(parsed.mStatus, viVersionOutdated);
            EXPECT_EQ(parsed.mURL, QString::fromUtf8(c.mURL));
            EXPECT_EQ(parsed.mSize, c.mSize);
            EXPECT_EQ(parsed.mSignature, QString::fromUtf8(c.mSignature));
        }
    }

    TEST(VersionFeed, ReadsTheDecodedTextWhateverTheDeclarationSays)
    {
        // The text arrived as UTF-8 and is decoded already; the declaration must not make the
        // reader decode "é" a second time as two ISO-8859-1 characters.
        const QString notes = QStringLiteral("Caf\u00E9 \u00BD \u2014 \u65B0");
        // An empty enclosure argument leaves the item without one; only the title and the notes
        // matter here.
        const TParsed parsed = Parse(Feed(Item(QStringLiteral("Version 2.5"), QString(), notes),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")));
        EXPECT_EQ(parsed.mStatus, viBuildOutdated);
        EXPECT_EQ(parsed.mDescription, notes);

        // A byte-order mark in front of the text does no harm.
        EXPECT_EQ(Parse(QChar(0xFEFF) + Feed(Item(QStringLiteral("Version 2.5")))).mStatus,
            viBuildOutdated);
    }

    TEST(VersionFeed, HtmlNotesAreGivenAsTheirText)
    {
        const QString html = QStringLiteral(
            "<p>See <a href=\"https://example.com/n\">the notes</a> &amp; more</p>");
        // toHtmlEscaped turns the markup into entities, so its &amp; reaches the feed as &amp;amp;
        // and must come back as &amp;, the text exactly as first written.
        const TParsed escaped
            = Parse(Feed(Item(QStringLiteral("Version 3.0"), QString(), html.toHtmlEscaped())));
        EXPECT_EQ(escaped.mDescription, html);
        // A CDATA section carries the same markup unescaped and must yield the same text.
        const TParsed cdata = Parse(Feed(Item(QStringLiteral("Version 3.0"), QString(),
            QStringLiteral("<![CDATA[") + html + QStringLiteral("]]>"))));
        EXPECT_EQ(cdata.mDescription, html);
    }

    TEST(VersionFeed, StatusTextsAndFeedAddress)
    {
        EXPECT_EQ(VersionStatusText(viNotAvailable),
            QStringLiteral("The version information could not be retrieved."));
        EXPECT_EQ(VersionStatusText(viAlreadyUptodate),
            QStringLiteral("You have the most recent version and build"));
        EXPECT_EQ(
            VersionStatusText(viVersionOutdated), QStringLiteral("A newer version is available"));
        EXPECT_EQ(VersionStatusText(viBuildOutdated),
            QStringLiteral("You have the most recent version, but a newer build is available."));
        EXPECT_EQ(kProgram.Text(), QStringLiteral("2.3"));
        // A base ending in a slash gets no second one, and a base with a port and no slash gets
        // one added before the file name.
        EXPECT_EQ(FeedURL(QStringLiteral("https://example.com/")),
            QStringLiteral("https://example.com/snipvault_paster_for_pc.xml"));
        EXPECT_EQ(FeedURL(QStringLiteral("http://127.0.0.1:8750")),
            QStringLiteral("http://127.0.0.1:8750/snipvault_paster_for_pc.xml"));
    }

    class FeedFetch : public ::testing::Test {
    protected:
        // Restores the 10000 ms read time-out after each test, so the 300 ms one set below does
        // not carry over to later tests.
        void TearDown() override { SetFeedReadTimeout(std::chrono::milliseconds(10000)); }

        // The fake service's own base joined to the feed file name, which matches the route the
        // tests register.
        QString FeedAddress() const { return FeedURL(mService.BaseURL()); }

        TFakeService mService;
    };

    TEST_F(FeedFetch, SendsTheFeedHeadersAndDecodesByTheDeclaredCharset)
    {
        const QString notes = QStringLiteral("Caf\u00E9 \u00BD");
        // The declaration names ISO-8859-1, but the bytes are UTF-8 and the reply says
        // charset=utf-8. The header must win, or é would come back as two characters.
        const QString utf8Feed = Feed(Item(QStringLiteral("Version 3.0"), QString(), notes),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
        mService.Reply("GET", "/snipvault_paster_for_pc.xml",
            TFakeReply(200, utf8Feed.toUtf8(), "application/rss+xml; charset=utf-8"));
        const QString text = FetchFeedText(FeedAddress());
        EXPECT_EQ(text, utf8Feed);

        const auto requests = mService.Requests();
        // A successful fetch sends exactly one request.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].mMethod, "GET");
        EXPECT_EQ(requests[0].Header("Accept"),
            "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
        EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(requests[0].Header("Accept-Charset"), "UTF-8");

        // The whole road: fetched, then read as the decoded text it is.
        TParsed parsed;
        // Parsing the fetched text must give the notes unchanged, so fetching and reading agree on
        // the decoding.
        GetVersionInfoFromFeedXML(text, parsed.mVersion, parsed.mBuild, parsed.mURL, parsed.mSize,
            parsed.mDescription, parsed.mSignature, kProgram);
        EXPECT_EQ(parsed.mDescription, notes);
    }

    TEST_F(FeedFetch, XmlWithoutCharsetIsDecodedByItsDeclaration)
    {
        // Sent as Latin-1 bytes, where é is a single byte, with text/xml and no charset, so only
        // the declaration can tell how to decode it.
        const QString latin1Feed
            = Feed(Item(QStringLiteral("Version 3.0"), QString(), QStringLiteral("Caf\u00E9")),
                QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
        mService.Reply("GET", "/snipvault_paster_for_pc.xml",
            TFakeReply(200, latin1Feed.toLatin1(), "text/xml"));
        EXPECT_EQ(FetchFeedText(FeedAddress()), latin1Feed);

        // Anything else without a charset is UTF-8.
        const QString plain
            = Feed(Item(QStringLiteral("Version 3.0"), QString(), QStringLiteral("Caf\u00E9")));
        // The same route now answers with octet-stream and no charset; the body is UTF-8 and must
        // be read as such.
        mService.Reply("GET", "/snipvault_paster_for_pc.xml",
            TFakeReply(200, plain.toUtf8(), "application/octet-stream"));
        EXPECT_EQ(FetchFeedText(FeedAddress()), plain);
    }

    TEST_F(FeedFetch, AnyFailureGivesAnEmptyText)
    {
        // A short time-out, so the stall case ends well inside the 3000 ms bound checked below.
        SetFeedReadTimeout(std::chrono::milliseconds(300));
        const QString base = mService.BaseURL();
        // Covers a missing route, a server error, a redirect, a stalled body, a refused connection
        // and an address that cannot be parsed.
        const QString cases[] = {
            FeedAddress(), // 404: no such route
            base + QStringLiteral("/scenario/500"),
            base + QStringLiteral("/scenario/302"), // redirects are not followed
            base + QStringLiteral("/scenario/stall-during"), // no data for longer than the time-out
            QStringLiteral("http://127.0.0.1:%1/snipvault_paster_for_pc.xml")
                .arg(TFakeService::RefusedPort()),
            QStringLiteral("not an address"),
        };
        for (const QString& url : cases) {
            SCOPED_TRACE(url.toStdString());
            QElapsedTimer timer;
            timer.start();
            // Each of these failures shows only as an empty text.
            EXPECT_TRUE(FetchFeedText(url).isEmpty());
            // 3000 ms is ten times the time-out, so no case may wait for the default 10000 ms or
            // hang.
            EXPECT_LT(timer.elapsed(), 3000);
        }
    }

} // namespace
} // namespace snipvault
