/*
 * Builds the update feed's address, fetches its text with one blocking transfer, and parses the
 * first item of its channel to compare the announced release with the running program.
 * FetchFeedText reads its time-out from a process-wide atomic that SetFeedReadTimeout changes, so
 * the two may run on different threads. Parsing only takes text that is already decoded, so the
 * caller fetches first and parses second. A failed fetch yields an empty string, which the parser
 * turns into viNotAvailable, so either failure reaches the user as the same status.
 */
#include "update/cVersionFeed.h"

#include "service/cTransfer.h"
#include "service/pGlobal.h"

#include <pugixml.hpp>

#include <atomic>
#include <string>
#include <string_view>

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
    // viNotAvailable, like any value outside the enum, falls through to the final message.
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
    // Every trailing slash is removed, so "site//" and "site" both give exactly one slash before
    // the file name.
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return base + QStringLiteral("/snipvault_paster_for_pc.xml");
}

namespace {

    // Atomic so that a test can change the time-out while a fetch on another thread reads it.
    std::atomic<int64_t> gFeedReadTimeoutMs { 10000 };

} // namespace

void SetFeedReadTimeout(std::chrono::milliseconds pTimeout)
{
    gFeedReadTimeoutMs = pTimeout.count();
}

QString FetchFeedText(const QString& pURL)
{
    TTransferRequest request;
    request.mURL = pURL;
    request.mHeaders = { "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
        "Content-Type: application/x-www-form-urlencoded", "Accept-Charset: UTF-8" };
    request.mConnectTimeout = std::chrono::milliseconds(gFeedReadTimeoutMs.load());
    // The same limit applies to connecting and to any pause without data.
    request.mIdleTimeout = request.mConnectTimeout;
    TBufferSink body;
    try {
        const TTransferResult result = PerformTransfer(request, body);
        // A transfer that did not complete, or a status outside 2xx, gives an empty string, just
        // like a transport error.
        if (!result.mCompleted || !IsSuccessStatus(result.mHead.mStatus)) {
            return QString();
        }
        return DecodeReplyText(body.Body(), result.mHead.mContentType);
    } catch (const ETransportError&) {
        // No feed: the caller reports it as not available.
        return QString();
    }
}

namespace {

    // The first direct child element of pNode named pName.
    pugi::xml_node FirstChildElement(const pugi::xml_node& pNode, const char* pName)
    {
        // children(pName) yields the nodes with that name, and the type check keeps only elements.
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
        // "12a" gives 0, while "-5" is accepted as -5.
        const qlonglong value = pText.toLongLong(&ok, 10);
        return ok ? value : 0;
    }

} // namespace

TVersionStatus GetVersionInfoFromFeedXML(const QString& pXml, QString& pLatestVersion,
    QString& pLatestBuild, QString& pDownloadURL, int64_t& pFileSize, QString& pDescription,
    QString& pSignature, const TProgramVersion& pProgram)
{
    // A failed fetch gives empty text and stops here.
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
    // The size is in bytes: 100 UTF-16 units are passed as 200.
    const pugi::xml_parse_result parsed = document.load_buffer(text.utf16(),
        size_t(text.size()) * sizeof(char16_t), pugi::parse_default, pugi::encoding_utf16);
    if (!parsed) {
        return viNotAvailable;
    }
    // find_node searches the whole document depth-first, so the channel may sit at any depth.
    const pugi::xml_node channel = document.find_node([](const pugi::xml_node& pNode) {
        return pNode.type() == pugi::node_element && std::string_view(pNode.name()) == "channel";
    });
    // On a null channel the search finds nothing and returns a null node, so checking both
    // together afterwards is enough.
    const pugi::xml_node item = FirstChildElement(channel, "item");
    if (!channel || !item) {
        return viNotAvailable;
    }

    // The outputs are written before the title is checked, so a title without "Version " still
    // returns the URL, size, signature and description, with pLatestVersion set to this program's
    // own version.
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
    // Every occurrence of the prefix is removed. With "Version 6.12", version becomes "6" and
    // build "12". Without a dot, pLatestVersion keeps the program's "major.release" and
    // pLatestBuild keeps the caller's value.
    title.remove(prefix);
    const qsizetype dot = title.indexOf(u'.');
    if (dot >= 0) {
        pLatestVersion = title.left(dot);
        pLatestBuild = title.mid(dot + 1);
    }

    bool ok = false;
    // A number that does not parse counts as 0, so it never looks newer than the program.
    int32_t version = pLatestVersion.toInt(&ok, 10);
    if (!ok) {
        version = 0;
    }
    int32_t build = pLatestBuild.toInt(&ok, 10);
    if (!ok) {
        build = 0;
    }
    // For a program at major 6 and release 11: "7.0" gives viVersionOutdated, "6.12" gives
    // viBuildOutdated, and "6.11" or "5.99" stays viAlreadyUptodate.
    if (version > pProgram.mMajor) {
        status = viVersionOutdated;
    } else if (version == pProgram.mMajor && build > pProgram.mRelease) {
        status = viBuildOutdated;
    }
    return status;
}

} // namespace snipvault
