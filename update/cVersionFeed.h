#pragma once

// The update feed: where it lives, how it is fetched, and how the release it announces compares
// with the running program. Headless, so that the check is testable without a window.

#include <QString>

#include <chrono>
#include <cstdint>

namespace snipvault {

// The answer of an update check.
enum TVersionStatus : int32_t {
    viNotAvailable = 0, // no usable feed: nothing fetched, not parseable, or no item in it
    viAlreadyUptodate = 1, // the feed's release is not newer than this program
    viVersionOutdated = 2, // the feed announces a higher version number
    viBuildOutdated = 3, // same version number, higher build number
};

// The four numbers of a program's build version. The feed's "version.build" is compared with
// major and release; minor and build take no part.
struct TProgramVersion {
    int32_t mMajor = 0;
    int32_t mMinor = 0;
    int32_t mRelease = 0;
    int32_t mBuild = 0;

    // The running program's version (all 0 when it cannot be read).
    static TProgramVersion Running();
    // "major.release", the version as users see it.
    QString Text() const;
};

// The status line text of pStatus, exactly as the update window shows it.
QString VersionStatusText(TVersionStatus pStatus);

// The feed's address on the product web site pWebsiteURL (a trailing "/" is allowed).
QString FeedURL(const QString& pWebsiteURL);

// GETs the feed at pURL and answers its text, decoded by the charset the reply names (for an XML
// reply without one, by the encoding of its XML declaration; else UTF-8). Empty on any failure:
// a status outside 2xx, no connection, no data for the read time-out, an address that is neither
// https nor http to this computer, AbortAllTransfers. Blocks the calling thread; redirects are
// not followed.
QString FetchFeedText(const QString& pURL);

// Changes the read time-out of FetchFeedText (10 s without data); tests only.
void SetFeedReadTimeout(std::chrono::milliseconds pTimeout);

// Parses the already decoded feed text pXml and compares its first release with pProgram. The
// out-parameters are written only once the parse reaches the step that sets them (an item was
// found); the others keep what the caller passed in. pFileSize is 0 when the length is missing
// or not a number; pSignature is the enclosure's base64 installer signature (empty when none).
TVersionStatus GetVersionInfoFromFeedXML(const QString& pXml, QString& pLatestVersion,
    QString& pLatestBuild, QString& pDownloadURL, int64_t& pFileSize, QString& pDescription,
    QString& pSignature, const TProgramVersion& pProgram = TProgramVersion::Running());

} // namespace snipvault
