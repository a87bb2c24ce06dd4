// TClip::GetContents against the fake service.

#include "catalogue/cClip.h"
#include "service/cAccount.h"
#include "service_test_util.h"

using namespace snipvault;
using namespace snipvault::test;

namespace {

class ClipContentsTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        // The token holds a slash and a space so the tests below see how it is encoded in the
        // query.
        mService.Reply("POST", "/api/v1/sessions", TFakeReply { 200, R"({"token":"t/k n"})" });
        // getAccount() returns a shared account; logging it in here lets cloud clips build
        // requests with its token.
        ASSERT_TRUE(TAccount::getAccount().Login(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        mService.ClearRequests();
    }
};

} // namespace

TEST_F(ClipContentsTest, LocalClipAnswersWithoutARequest)
{
    // A local clip answers from the text it holds, for paste and details alike, and never calls
    // the service.
    TClip clip(ctLocal);
    clip.SetClipContents(QStringLiteral("copied"));
    for (bool paste : { false, true }) {
        EXPECT_TRUE(clip.GetContents(paste));
    }
    EXPECT_EQ(QStringLiteral("copied"), clip.ClipContents());
    EXPECT_TRUE(mService.Requests().empty());
}

TEST_F(ClipContentsTest, CloudClipTextComesFromTheService)
{
    struct TCase {
        const char* mName;
        bool mPaste;
        TFakeReply mReply;
        bool mResult;
        QString mContents; // the clip's text afterwards; it starts as "old"
    };
    // The reply declares a Latin-1 charset, and the expected text shows the body is decoded by
    // that charset rather than as UTF-8.
    TFakeReply latin1 { 200,
        "Gr\xFC\xDF"
        "e\r\nzwei",
        "text/plain; charset=ISO-8859-1" };
    // A 2xx body becomes the clip's text as it stands, JSON-looking or empty; a 404 or 500 answers
    // false and leaves the old text.
    const TCase cases[] = {
        { "details", false, TFakeReply { 200, "Hello\r\nWorld" }, true,
            QStringLiteral("Hello\r\nWorld") },
        { "paste", true, TFakeReply { 200, "{\"not\":\"parsed\"}" }, true,
            QStringLiteral("{\"not\":\"parsed\"}") },
        { "charset", false, latin1, true, QStringLiteral("Gr\u00FC\u00DFe\r\nzwei") },
        { "empty text", true, TFakeReply { 200, "" }, true, QString() },
        { "not found", false, TFakeReply { 404, "gone" }, false, QStringLiteral("old") },
        { "server error", true, TFakeReply { 500, "oops" }, false, QStringLiteral("old") },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mName);
        mService.ClearRequests();
        mService.Reply("GET", "/api/v1/clips/77/getcontent", c.mReply);
        TClip clip(ctCloud);
        clip.SetClipID(77);
        clip.SetClipContents(QStringLiteral("old"));
        EXPECT_EQ(c.mResult, clip.GetContents(c.mPaste));
        EXPECT_EQ(c.mContents, clip.ClipContents());
        const auto requests = mService.Requests();
        ASSERT_EQ(1u, requests.size());
        // The clip ID goes in the path, the token is percent-encoded as auth_token, and req_type
        // is 1 for a paste and 0 for details.
        EXPECT_EQ(QByteArray("/api/v1/clips/77/getcontent?auth_token=t%2Fk%20n&req_type=")
                + (c.mPaste ? "1" : "0"),
            requests[0].mTarget);
    }
}

TEST_F(ClipContentsTest, TransportFailureRaisesAndKeepsTheText)
{
    // An unreachable service throws ETransportError instead of answering false, and the clip keeps
    // its old text.
    mPrefs->SetServiceURL(QStringLiteral("http://127.0.0.1:%1").arg(TFakeService::RefusedPort()));
    TClip clip(ctCloud);
    clip.SetClipID(1);
    clip.SetClipContents(QStringLiteral("old"));
    EXPECT_THROW(clip.GetContents(true), ETransportError);
    EXPECT_EQ(QStringLiteral("old"), clip.ClipContents());
}
