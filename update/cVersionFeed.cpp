#include "update/cVersionFeed.h"

#include "service/cIndyDownloader.h"
#include "service/pGlobal.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

#include <curl/curl.h>
#include <pugixml.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace snipvault {

TProgramVersion TProgramVersion::Running()
{
    TProgramVersion version;
    GetVersionNumbers(version.mMajor, version.mMinor, version.mRelease, version.mBuild);
    return version;
}

QString TProgramVersion::Text() const { return QStringLiteral("%1.%2").arg(mMajor).arg(mRelease); }

QString VersionStatusText(TVersionStatus pStatus)
{
    switch (pStatus) {
    case viNotAvailable:
        break;
    case viAlreadyUptodate:
        return QStringLiteral("You have the most recent version and build");
    case viVersionOutdated:
        return QStringLiteral("A newer version is available");
    case viBuildOutdated:
        return QStringLiteral("You have the most recent version, but a newer build is available.");
    }
    return QStringLiteral("The version information could not be retrieved.");
}

QString FeedURL(const QString& pWebsiteURL)
{
    QString base = pWebsiteURL;
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return base + QStringLiteral("/snipvault_paster_for_pc.xml");
}

namespace {

    std::atomic<int64_t> gFeedReadTimeoutMs { 10000 };

    using TClock = std::chrono::steady_clock;

    struct TFeedTransfer {
        std::string mBody;
        TClock::time_point mLastActivity;
        std::chrono::milliseconds mReadTimeout { 0 };
        curl_off_t mLastDownloaded = 0; // bytes
    };

    size_t OnFeedBody(char* pData, size_t pSize, size_t pCount, void* pTransfer)
    {
        auto* transfer = static_cast<TFeedTransfer*>(pTransfer);
        transfer->mBody.append(pData, pSize * pCount);
        transfer->mLastActivity = TClock::now();
        return pSize * pCount;
    }

    size_t OnFeedHeader(char*, size_t pSize, size_t pCount, void* pTransfer)
    {
        static_cast<TFeedTransfer*>(pTransfer)->mLastActivity = TClock::now();
        return pSize * pCount;
    }

    // The read time-out is "no data for that long", not a limit on the whole fetch.
    int OnFeedProgress(void* pTransfer, curl_off_t, curl_off_t pDownloaded, curl_off_t, curl_off_t)
    {
        auto* transfer = static_cast<TFeedTransfer*>(pTransfer);
        const auto now = TClock::now();
        if (pDownloaded != transfer->mLastDownloaded) {
            transfer->mLastDownloaded = pDownloaded;
            transfer->mLastActivity = now;
        }
        return now - transfer->mLastActivity > transfer->mReadTimeout ? 1 : 0;
    }

    struct TEasyDeleter {
        void operator()(CURL* pCurl) const { curl_easy_cleanup(pCurl); }
    };
    struct TListDeleter {
        void operator()(curl_slist* pList) const { curl_slist_free_all(pList); }
    };

    // The charset parameter of a Content-Type value, or empty.
    QByteArray CharsetParameter(const QByteArray& pContentType)
    {
        const QList<QByteArray> parts = pContentType.split(';');
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray part = parts[i].trimmed();
            const qsizetype equals = part.indexOf('=');
            if (equals > 0 && part.left(equals).trimmed().toLower() == "charset") {
                QByteArray value = part.mid(equals + 1).trimmed();
                if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
                    value = value.mid(1, value.size() - 2);
                }
                return value;
            }
        }
        return QByteArray();
    }

    // The encoding named by an XML declaration at the start of pBody, or empty.
    QByteArray DeclaredXmlEncoding(const std::string& pBody)
    {
        static const QRegularExpression declaration(QStringLiteral(
            R"(^\s*<\?xml\s[^>]*?encoding\s*=\s*["']([A-Za-z0-9._:-]+)["'][^>]*\?>)"));
        const QString head
            = QString::fromLatin1(pBody.data(), qsizetype(qMin<size_t>(pBody.size(), 256)));
        const QRegularExpressionMatch match
            = declaration.match(head.startsWith(QChar(0xEF)) ? head.mid(3) : head);
        return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
    }

    QString DecodeFeed(const std::string& pBody, const char* pContentType)
    {
        const QByteArray contentType(pContentType != nullptr ? pContentType : "");
        QByteArray charset = CharsetParameter(contentType);
        const QByteArray mediaType = contentType.split(';').first().trimmed().toLower();
        if (charset.isEmpty() && mediaType.endsWith("xml")) {
            charset = DeclaredXmlEncoding(pBody);
        }
        if (!charset.isEmpty()) {
            QStringDecoder decoder(charset.constData());
            if (decoder.isValid()) {
                return decoder.decode(QByteArrayView(pBody.data(), qsizetype(pBody.size())));
            }
        }
        return QString::fromUtf8(pBody.data(), qsizetype(pBody.size()));
    }

} // namespace

void SetFeedReadTimeout(std::chrono::milliseconds pTimeout)
{
    gFeedReadTimeoutMs = pTimeout.count();
}

QString FetchFeedText(const QString& pURL)
{
    InitHttp();
    if (!IsPermittedTransferAddress(pURL)) {
        return QString();
    }
    const std::unique_ptr<CURL, TEasyDeleter> curl(curl_easy_init());
    if (!curl) {
        return QString();
    }
    TFeedTransfer transfer;
    transfer.mReadTimeout = std::chrono::milliseconds(gFeedReadTimeoutMs.load());
    curl_slist* list = curl_slist_append(
        nullptr, "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    list = curl_slist_append(list, "Content-Type: application/x-www-form-urlencoded");
    list = curl_slist_append(list, "Accept-Charset: UTF-8");
    const std::unique_ptr<curl_slist, TListDeleter> headers(list);
    if (!headers) {
        return QString();
    }
    const QByteArray url = pURL.toUtf8();
    CURL* c = curl.get();
    const bool configured = curl_easy_setopt(c, CURLOPT_URL, url.constData()) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_PROXY, "") == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(transfer.mReadTimeout.count()))
            == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnFeedBody) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnFeedHeader) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnFeedProgress) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
    if (!configured) {
        return QString();
    }
    transfer.mLastActivity = TClock::now();
    if (curl_easy_perform(c) != CURLE_OK) {
        return QString();
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        return QString();
    }
    char* contentType = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &contentType);
    return DecodeFeed(transfer.mBody, contentType);
}

namespace {

    // The first direct child element of pNode named pName.
    pugi::xml_node FirstChildElement(const pugi::xml_node& pNode, const char* pName)
    {
        for (const pugi::xml_node child : pNode.children(pName)) {
            if (child.type() == pugi::node_element) {
                return child;
            }
        }
        return pugi::xml_node();
    }

    // A decimal number, or 0 when the text is not one.
    int64_t DecimalOrZero(const QString& pText)
    {
        bool ok = false;
        const qlonglong value = pText.toLongLong(&ok, 10);
        return ok ? value : 0;
    }

} // namespace

TVersionStatus GetVersionInfoFromFeedXML(const QString& pXml, QString& pLatestVersion,
    QString& pLatestBuild, QString& pDownloadURL, int64_t& pFileSize, QString& pDescription,
    QString& pSignature, const TProgramVersion& pProgram)
{
    if (pXml.isEmpty()) {
        return viNotAvailable;
    }
    // The text is already decoded: the reader gets its UTF-16 with that encoding named, so an
    // encoding in the XML declaration never decodes it a second time.
    QStringView text(pXml);
    if (text.startsWith(QChar(0xFEFF))) {
        text = text.mid(1);
    }
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(text.utf16(),
        size_t(text.size()) * sizeof(char16_t), pugi::parse_default, pugi::encoding_utf16);
    if (!parsed) {
        return viNotAvailable;
    }
    const pugi::xml_node channel = document.find_node([](const pugi::xml_node& pNode) {
        return pNode.type() == pugi::node_element && std::string_view(pNode.name()) == "channel";
    });
    const pugi::xml_node item = FirstChildElement(channel, "item");
    if (!channel || !item) {
        return viNotAvailable;
    }

    TVersionStatus status = viAlreadyUptodate;
    pLatestVersion = pProgram.Text();
    pDownloadURL = GetChildAttribute(item, QStringLiteral("enclosure"), QStringLiteral("url"));
    pSignature = GetChildAttribute(item, QStringLiteral("enclosure"), QStringLiteral("signature"));
    pFileSize = DecimalOrZero(
        GetChildAttribute(item, QStringLiteral("enclosure"), QStringLiteral("length")));
    pDescription = GetElementText(item, QStringLiteral("description"), true);
    QString title = GetElementText(item, QStringLiteral("title"), true);
    const QString prefix = QStringLiteral("Version ");
    if (!title.contains(prefix)) {
        return status;
    }
    title.remove(prefix);
    const qsizetype dot = title.indexOf(u'.');
    if (dot >= 0) {
        pLatestVersion = title.left(dot);
        pLatestBuild = title.mid(dot + 1);
    }

    bool ok = false;
    int32_t version = pLatestVersion.toInt(&ok, 10);
    if (!ok) {
        version = 0;
    }
    int32_t build = pLatestBuild.toInt(&ok, 10);
    if (!ok) {
        build = 0;
    }
    if (version > pProgram.mMajor) {
        status = viVersionOutdated;
    } else if (version == pProgram.mMajor && build > pProgram.mRelease) {
        status = viBuildOutdated;
    }
    return status;
}

} // namespace snipvault
