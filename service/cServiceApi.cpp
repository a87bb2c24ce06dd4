/*
 * Builds service addresses from the ServiceURL setting, a path and a query whose members are
 * percent-encoded one by one. Request bodies are written with rapidjson's Writer, and the upload
 * reply is parsed into a Document and checked field by field. Any failed check gives an empty
 * TUploadReply.
 */
#include "service/cServiceApi.h"

#include "settings/cSnipvaultPrefs.h"

#include <QByteArray>
#include <QUrl>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace snipvault {

namespace {

    using TWriter = rapidjson::Writer<rapidjson::StringBuffer>;

    // Passing the byte length keeps the whole UTF-8 text, even one that contains a NUL character.
    void WriteString(TWriter& pWriter, const QString& pText)
    {
        const QByteArray utf8 = pText.toUtf8();
        pWriter.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
    }

    QString ToQString(const rapidjson::StringBuffer& pBuffer)
    {
        return QString::fromUtf8(pBuffer.GetString(), qsizetype(pBuffer.GetSize()));
    }

    QString ToQString(const rapidjson::Value& pString)
    {
        return QString::fromUtf8(pString.GetString(), qsizetype(pString.GetStringLength()));
    }

} // namespace

QString BuildAddress(const QString& pBaseURL, const QString& pPath, const TQuery& pQuery)
{
    QString address = pBaseURL;
    while (address.endsWith(u'/')) {
        address.chop(1);
    }
    address += pPath;
    // The first member gets '?' and each later one '&'. For example, token "a b" gives
    // "?token=a%20b".
    QChar separator = u'?';
    for (const auto& [name, value] : pQuery) {
        address += separator;
        address += QString::fromLatin1(QUrl::toPercentEncoding(name));
        address += u'=';
        address += QString::fromLatin1(QUrl::toPercentEncoding(value));
        separator = u'&';
    }
    return address;
}

QString ServiceAddress(const QString& pPath, const TQuery& pQuery)
{
    // With no gPrefs the base is empty and the result is only the path and query.
    return BuildAddress(gPrefs != nullptr ? gPrefs->ServiceURL() : QString(), pPath, pQuery);
}

QString SessionsAddress() { return ServiceAddress(QStringLiteral("/api/v1/sessions")); }

QString SignupsAddress() { return ServiceAddress(QStringLiteral("/api/v1/signups")); }

QString LogoutAddress(const QString& pToken)
{
    return ServiceAddress(
        QStringLiteral("/api/v1/sessions"), { { QStringLiteral("token"), pToken } });
}

QString CatalogueAddress(const QString& pToken, int32_t pTimeStamp)
{
    return ServiceAddress(QStringLiteral("/api/v1/clips"),
        { { QStringLiteral("auth_token"), pToken },
            { QStringLiteral("timestamp"), QString::number(pTimeStamp) } });
}

QString ClipContentsAddress(int32_t pClipID, const QString& pToken, bool pPaste)
{
    // The clip id goes into the path; req_type is "1" for a paste and "0" otherwise.
    return ServiceAddress(QStringLiteral("/api/v1/clips/%1/getcontent").arg(pClipID),
        { { QStringLiteral("auth_token"), pToken },
            { QStringLiteral("req_type"), pPaste ? QStringLiteral("1") : QStringLiteral("0") } });
}

QString ClipEditAddress(int32_t pClipID, const QString& pToken)
{
    return ServiceAddress(QStringLiteral("/api/v1/clips/%1/edit").arg(pClipID),
        { { QStringLiteral("auth_token"), pToken } });
}

QString UploadAddress() { return ServiceAddress(QStringLiteral("/api/v1/clips/new")); }

QString LoginBody(const QString& pEmail, const QString& pPassword)
{
    rapidjson::StringBuffer buffer;
    TWriter writer(buffer);
    writer.StartObject();
    writer.Key("user");
    writer.StartObject();
    writer.Key("email");
    WriteString(writer, pEmail);
    writer.Key("password");
    WriteString(writer, pPassword);
    writer.EndObject();
    writer.EndObject();
    return ToQString(buffer);
}

QString UploadBody(
    const QString& pToken, int32_t pTeamID, int32_t pProjectID, const QString& pContent)
{
    QString content = pContent;
    // Only CR LF pairs change: "a\r\nb" becomes a, backslash, n, b, and the writer then escapes
    // that backslash in the JSON. A lone LF stays as it is and is escaped as usual.
    content.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    rapidjson::StringBuffer buffer;
    TWriter writer(buffer);
    writer.StartObject();
    writer.Key("auth_token");
    WriteString(writer, pToken);
    writer.Key("team_id");
    writer.Int(pTeamID);
    writer.Key("project_id");
    writer.Int(pProjectID);
    writer.Key("content");
    WriteString(writer, content);
    writer.EndObject();
    return ToQString(buffer);
}

TUploadReply ReadUploadReply(const QString& pReply)
{
    const QByteArray utf8 = pReply.toUtf8();
    rapidjson::Document document;
    // Iterative: a reply nested thousands of levels deep must not exhaust the stack.
    document.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(
        utf8.constData(), size_t(utf8.size()));
    // The validate flag also makes invalid UTF-8 count as a parse error.
    if (document.HasParseError() || !document.IsObject()) {
        return {};
    }
    const auto redirect = document.FindMember("redirect_url");
    if (redirect == document.MemberEnd() || !redirect->value.IsString()) {
        return {};
    }
    const QString address = ToQString(redirect->value);
    // An empty address returns before "msg" is looked at, so "msg" is required only alongside an
    // address.
    if (address.isEmpty()) {
        return {};
    }
    const auto message = document.FindMember("msg");
    if (message == document.MemberEnd() || !message->value.IsString()) {
        return {};
    }
    // The address goes to the desktop's opener, which would also start a program or open a
    // local file; only web pages are offered.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return {};
    }
    return { address, ToQString(message->value) };
}

} // namespace snipvault
