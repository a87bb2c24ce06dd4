// Addresses and bodies of the service API.

#include "service/cServiceApi.h"
#include "settings/cSnipvaultPrefs.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace snipvault;

// BuildAddress joins the base and the path with a single slash and appends the query with every
// value percent-encoded.
TEST(ServiceAddress, BaseAndPathAndEncodedQuery)
{
    struct TCase {
        QString mBase;
        QString mPath;
        TQuery mQuery;
        QString mExpected;
    };
    // Cases: with no query there is no "?". A trailing slash on the base is merged with the path's
    // leading slash. Reserved characters, '%' and non-ASCII text in a value become escapes, the
    // last as UTF-8. Two trailing slashes still give one. An empty value gives "t=".
    const TCase cases[] = {
        { QStringLiteral("http://127.0.0.1:8750"), QStringLiteral("/api/v1/sessions"), {},
            QStringLiteral("http://127.0.0.1:8750/api/v1/sessions") },
        { QStringLiteral("https://clips.example.com/prefix/"), QStringLiteral("/api/v1/clips"),
            { { QStringLiteral("auth_token"), QStringLiteral("abc") },
                { QStringLiteral("timestamp"), QStringLiteral("0") } },
            QStringLiteral(
                "https://clips.example.com/prefix/api/v1/clips?auth_token=abc&timestamp=0") },
        // A token cannot add members to the query or end it.
        { QStringLiteral("https://h"), QStringLiteral("/p"),
            { { QStringLiteral("auth_token"), QStringLiteral("a+b/c d&timestamp=9#x%\u00E9") } },
            QStringLiteral("https://h/p?auth_token=a%2Bb%2Fc%20d%26timestamp%3D9%23x%25%C3%A9") },
        { QStringLiteral("https://h//"), QStringLiteral("/p"),
            { { QStringLiteral("t"), QString() } }, QStringLiteral("https://h/p?t=") },
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(c.mExpected, BuildAddress(c.mBase, c.mPath, c.mQuery));
    }
}

TEST(ServiceAddress, OperationsUseTheServiceUrlSetting)
{
    auto prefs = std::make_unique<TSnipvaultPrefs>();
    prefs->SetServiceURL(QStringLiteral("https://svc.example.com/base/"));
    // The address functions read the base from the global gPrefs. It is reset to nullptr before
    // prefs is destroyed, so no later test finds a dangling pointer.
    gPrefs = prefs.get();
    const QString token = QStringLiteral("to&ken");
    EXPECT_EQ(QStringLiteral("https://svc.example.com/base/api/v1/sessions"), SessionsAddress());
    EXPECT_EQ(QStringLiteral("https://svc.example.com/base/api/v1/signups"), SignupsAddress());
    // Log-out sends the token under "token", while the catalogue and clip addresses use
    // "auth_token".
    EXPECT_EQ(QStringLiteral("https://svc.example.com/base/api/v1/sessions?token=to%26ken"),
        LogoutAddress(token));
    EXPECT_EQ(QStringLiteral(
                  "https://svc.example.com/base/api/v1/clips?auth_token=to%26ken&timestamp=-5"),
        CatalogueAddress(token, -5));
    // true maps to req_type=1 and false to req_type=0.
    EXPECT_EQ(QStringLiteral("https://svc.example.com/base/api/v1/clips/42/"
                             "getcontent?auth_token=to%26ken&req_type=1"),
        ClipContentsAddress(42, token, true));
    EXPECT_EQ(QStringLiteral("https://svc.example.com/base/api/v1/clips/42/"
                             "getcontent?auth_token=to%26ken&req_type=0"),
        ClipContentsAddress(42, token, false));
    // Logged out: the edit page still opens, with an empty token.
    EXPECT_EQ(QStringLiteral("https://svc.example.com/base/api/v1/clips/-1/edit?auth_token="),
        ClipEditAddress(-1, QString()));
    EXPECT_EQ(QStringLiteral("https://svc.example.com/base/api/v1/clips/new"), UploadAddress());
    gPrefs = nullptr;
}

TEST(ServiceBodies, LoginBodyCannotBeBrokenByItsValues)
{
    EXPECT_EQ(QStringLiteral("{\"user\":{\"email\":\"a@b.c\",\"password\":\"pw\"}}"),
        LoginBody(QStringLiteral("a@b.c"), QStringLiteral("pw")));
    // If pasted in raw, this e-mail would close the string and the object and add its own key.
    // After parsing there must be only "user", holding two members with the exact values.
    const QString email = QStringLiteral("x\"},\"admin\":true,\"e\":{\"a\":\"\\");
    // A backslash, a quote, a newline, a tab, a control character and a non-BMP character must all
    // survive the round trip.
    const QString password = QStringLiteral("p\\\"\n\t\u0001\u00E9\U0001F600");
    const QJsonDocument document = QJsonDocument::fromJson(LoginBody(email, password).toUtf8());
    ASSERT_TRUE(document.isObject());
    EXPECT_EQ(QStringList { QStringLiteral("user") }, document.object().keys());
    const QJsonObject user = document.object().value(QLatin1String("user")).toObject();
    EXPECT_EQ(2, user.size());
    EXPECT_EQ(email, user.value(QLatin1String("email")).toString());
    EXPECT_EQ(password, user.value(QLatin1String("password")).toString());
}

TEST(ServiceBodies, UploadBodyBytes)
{
    struct TCase {
        const char* mName;
        QString mToken;
        int32_t mTeam;
        int32_t mProject;
        QString mContent;
        QByteArray mExpected;
    };
    const TCase cases[] = {
        { "two lines joined by backslash backslash n", QStringLiteral("tok"), 3, 7,
            QStringLiteral("one\r\ntwo"),
            R"({"auth_token":"tok","team_id":3,"project_id":7,"content":"one\\ntwo"})" },
        { "quote escaped", QStringLiteral("tok"), 3, 7, QStringLiteral("say \"hi\""),
            R"({"auth_token":"tok","team_id":3,"project_id":7,"content":"say \"hi\""})" },
        { "logged out, no project", QString(), -1, -1, QStringLiteral("x"),
            R"({"auth_token":"","team_id":-1,"project_id":-1,"content":"x"})" },
        { "backslash escaped, not raw", QStringLiteral("tok"), 1, 2, QStringLiteral("C:\\dir\\n"),
            R"({"auth_token":"tok","team_id":1,"project_id":2,"content":"C:\\dir\\n"})" },
        { "lone breaks and tab escaped", QStringLiteral("tok"), 1, 2, QStringLiteral("a\nb\rc\td"),
            R"({"auth_token":"tok","team_id":1,"project_id":2,"content":"a\nb\rc\td"})" },
        { "non-ASCII as UTF-8", QStringLiteral("tok"), 1, 2, QStringLiteral("\u00E9\u20AC"),
            "{\"auth_token\":\"tok\",\"team_id\":1,\"project_id\":2,\"content\":"
            "\"\xC3\xA9\xE2\x82\xAC\"}" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // The comparison is on UTF-8 bytes, so the escaping must match exactly.
        EXPECT_EQ(c.mExpected, UploadBody(c.mToken, c.mTeam, c.mProject, c.mContent).toUtf8());
    }
}

TEST(ServiceBodies, UploadContentCannotInjectMembers)
{
    // This content would close its string and add a team_id and a second content if it were not
    // escaped. Parsed, the body must still have 4 members, team_id 1, and the content intact.
    const QString content = QStringLiteral("x\",\"team_id\":99,\"content\":\"y\\");
    const QJsonDocument document
        = QJsonDocument::fromJson(UploadBody(QStringLiteral("t"), 1, 2, content).toUtf8());
    ASSERT_TRUE(document.isObject());
    const QJsonObject body = document.object();
    EXPECT_EQ(4, body.size());
    EXPECT_EQ(1, body.value(QLatin1String("team_id")).toInt());
    EXPECT_EQ(content, body.value(QLatin1String("content")).toString());
}

TEST(ServiceBodies, UploadReplyShapes)
{
    struct TCase {
        const char* mReply;
        const char* mRedirect; // "" when there is nothing to show
        const char* mMessage;
    };
    // Wherever anything is returned, added is true, redirect_url is a web address string and msg
    // is a string, which may be empty. A false or missing added, a non-string or missing
    // redirect_url, a missing msg, a non-object, unparsable or empty text each give both fields
    // empty.
    const TCase cases[] = {
        { R"({"added":true,"redirect_url":"https://svc/clips/5","msg":"Clip added."})",
            "https://svc/clips/5", "Clip added." },
        { R"({"added":true,"redirect_url":"http://127.0.0.1:8750/x","msg":""})",
            "http://127.0.0.1:8750/x", "" },
        { R"({"added":false,"redirect_url":"","msg":"ignored"})", "", "" },
        { R"({"added":true,"redirect_url":"https://svc/x"})", "", "" }, // no message
        { R"({"added":true,"redirect_url":5,"msg":"m"})", "", "" },
        { R"({"added":true,"msg":"m"})", "", "" },
        { R"(["redirect_url"])", "", "" },
        { "not json", "", "" },
        { "", "", "" },
        // Only web pages reach the desktop's opener.
        { R"({"redirect_url":"file:///etc/passwd","msg":"m"})", "", "" },
        { R"({"redirect_url":"C:\\Windows\\evil.exe","msg":"m"})", "", "" },
        { R"x({"redirect_url":"javascript:alert(1)","msg":"m"})x", "", "" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mReply);
        const TUploadReply reply = ReadUploadReply(QString::fromUtf8(c.mReply));
        EXPECT_EQ(QString::fromUtf8(c.mRedirect), reply.mRedirectURL);
        EXPECT_EQ(QString::fromUtf8(c.mMessage), reply.mMessage);
    }
    // Deeper than any thread's stack could follow one level per call.
    EXPECT_TRUE(ReadUploadReply(QString(1000000, u'[')).mRedirectURL.isEmpty());
}
