// The product web site: the page at "/", the update feed and the installer downloads.

#include "server/cServerFeed.h"
#include "server/cServerHandlers.h"
#include "server/cServerPages.h"
#include "server/cServerText.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace snipvault::server {

namespace {

    // When more usable ranges than this are asked for, they are all dropped and the whole file is
    // served instead.
    constexpr std::size_t kMaxRanges = 8; // byte ranges served in one request

    // The file name is percent-encoded into one path segment, the part that the
    // "/downloads/([^/]+)" route captures.
    std::string DownloadUrl(const TServiceContext& pContext, const TRelease& pRelease)
    {
        return pContext.mPublicUrl + "/downloads/" + PercentEncode(pRelease.mFileName);
    }

    TReply GetProductPage(TServiceContext& pContext, const httplib::Request&)
    {
        // With no release, the page is rendered with an empty download URL.
        const auto release = pContext.mStore->LatestRelease();
        return PageReply(200,
            RenderProductPage(release, release ? DownloadUrl(pContext, *release) : std::string()));
    }

    TReply GetFeed(TServiceContext& pContext, const httplib::Request&)
    {
        auto release = pContext.mStore->LatestRelease();
        TFeedEnclosure enclosure;
        if (release) {
            std::error_code error;
            // The enclosure length is the installer's size on disk at the time of the request.
            enclosure.mLength = std::filesystem::file_size(release->mInstallerPath, error);
            if (error) {
                // Announcing a file that cannot be downloaded would only make updates fail.
                release.reset();
            } else {
                enclosure.mUrl = DownloadUrl(pContext, *release);
                if (pContext.mSigner != nullptr) {
                    // Signs only when a signer is set; without one, the enclosure carries no
                    // signature.
                    enclosure.mSignature = pContext.mSigner->SignFile(release->mInstallerPath);
                }
            }
        }
        TReply reply;
        // Once release has been reset, the feed is built as if there were no release at all.
        reply.mBody = BuildFeed(pContext.mPublicUrl, release, enclosure);
        reply.mContentType = "application/rss+xml; charset=utf-8";
        return reply;
    }

    TReply GetInstaller(TServiceContext& pContext, const httplib::Request& pRequest)
    {
        // matches[1] is the file name captured by the downloads route. Of the releases with that
        // name, the newest one is served.
        const auto release = pContext.mStore->ReleaseByFileName(pRequest.matches[1]);
        std::error_code error;
        const std::uintmax_t size
            = release ? std::filesystem::file_size(release->mInstallerPath, error) : 0;
        auto file = release && !error
            ? std::make_shared<std::ifstream>(release->mInstallerPath, std::ios::binary)
            : std::shared_ptr<std::ifstream>();
        // An unknown name, a file whose size cannot be read and a file that cannot be opened all
        // answer 404.
        if (!file || !*file) {
            return ErrorReply(404, "no such file");
        }
        TReply reply;
        reply.Header("Accept-Ranges", "bytes");
        // The HTTP library serves the ranges it parsed without checking them against the length,
        // so they are clamped here: a range past the end answers 416 instead of reading past the
        // file.
        auto& ranges = const_cast<httplib::Request&>(pRequest).ranges;
        if (!ranges.empty()) {
            httplib::Ranges usable;
            const auto length = static_cast<ssize_t>(size);
            for (auto range : ranges) {
                // A suffix range arrives with first below 0 and the suffix length in second. For a
                // 1000-byte file, "bytes=-300" becomes 700 to 999 and "bytes=-5000" becomes 0 to
                // 999; an empty file has no suffix to serve.
                if (range.first < 0) {
                    if (range.second <= 0 || length == 0) {
                        continue;
                    }
                    range.first = std::max<ssize_t>(0, length - range.second);
                    range.second = length - 1;
                } else {
                    // A start at or past the end is dropped. An open end or one past the file
                    // ("bytes=900-" or "bytes=900-5000" on 1000 bytes) becomes 999.
                    if (range.first >= length) {
                        continue;
                    }
                    if (range.second < 0 || range.second >= length) {
                        range.second = length - 1;
                    }
                }
                usable.push_back(range);
            }
            if (usable.empty()) {
                ranges.clear();
                reply.mStatus = 416;
                return reply.Header("Content-Range", "bytes */" + std::to_string(size));
            }
            ranges = usable.size() <= kMaxRanges ? usable : httplib::Ranges();
        }
        reply.mContentType = "application/octet-stream";
        // An empty installer is sent with no stream at all, so the provider below is never asked
        // for zero bytes.
        if (size == 0) {
            return reply;
        }
        reply.mStreamLength = static_cast<std::size_t>(size);
        // The lambda holds the shared_ptr, which keeps the file open as long as the reply's stream
        // exists. Each call seeks to pOffset and reads at most 64 KiB, so a longer span arrives
        // over several calls. clear() resets any end-of-file state a previous read left behind.
        reply.mStream = [file](size_t pOffset, size_t pLength, httplib::DataSink& pSink) {
            char buffer[64 * 1024];
            file->clear();
            file->seekg(static_cast<std::streamoff>(pOffset));
            file->read(buffer, static_cast<std::streamsize>(std::min(pLength, sizeof buffer)));
            const std::streamsize got = file->gcount();
            // A file that shrank while being served ends the transfer instead of sending less.
            return got > 0 && pSink.write(buffer, static_cast<size_t>(got));
        };
        return reply;
    }

} // namespace

TRoutes SiteRoutes(TServiceContext& pContext)
{
    // Each route wraps its handler with Open and the same context.
    TServiceContext& c = pContext;
    return {
        { "GET", "/", Open(c, &GetProductPage) },
        { "GET", "/snipvault_paster_for_pc.xml", Open(c, &GetFeed) },
        { "GET", "/downloads/([^/]+)", Open(c, &GetInstaller) },
    };
}

} // namespace snipvault::server
