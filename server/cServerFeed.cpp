/*
 * Turns a release record into the RSS 2.0 document the paster polls. NotesToHtml makes the release
 * notes an HTML fragment, and RssDate formats the creation time. BuildFeed puts them together into
 * a channel with at most one item, whose enclosure carries the installer's address, size and
 * optional signature.
 */
#include "server/cServerFeed.h"

#include "server/cServerText.h"

#include <cstdio>
#include <ctime>

namespace snipvault::server {

// Splits on LF, drops one trailing CR from each line, escapes each line and joins the lines with
// <br>. For example, "a\r\nb\n" gives "a<br>b<br>", because the empty text after the last LF still
// counts as a line. Empty notes give an empty string.
std::string NotesToHtml(const std::string& pNotes)
{
    std::string html;
    std::string_view rest = pNotes;
    bool first = true;
    while (true) {
        const auto cut = rest.find('\n');
        std::string_view line = rest.substr(0, cut);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!first) {
            html += "<br>";
        }
        first = false;
        html += EscapeHtml(line);
        if (cut == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(cut + 1);
    }
    return html;
}

namespace {

    // RFC 822 date, as RSS wants it.
    std::string RssDate(std::int64_t pSeconds)
    {
        const std::time_t time = static_cast<std::time_t>(pSeconds);
        std::tm utc {};
        // gmtime_r fills utc with UTC fields. tm_wday (0 is Sunday) and tm_mon (0 is January)
        // index the name tables, so 0 seconds gives "Thu, 01 Jan 1970 00:00:00 GMT".
        gmtime_r(&time, &utc);
        static constexpr const char* kDays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
        static constexpr const char* kMonths[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
            "Aug", "Sep", "Oct", "Nov", "Dec" };
        char text[64];
        std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
            utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
            utc.tm_sec);
        return text;
    }

} // namespace

std::string BuildFeed(const std::string& pPublicUrl, const std::optional<TRelease>& pRelease,
    const TFeedEnclosure& pEnclosure)
{
    std::string xml
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n"
          "<title>Snipvault paster for PC</title>\n";
    xml += "<link>" + EscapeHtml(pPublicUrl + "/") + "</link>\n";
    xml += "<description>Releases of the Snipvault paster</description>\n";
    if (pRelease) {
        const std::string number
            = std::to_string(pRelease->mVersion) + "." + std::to_string(pRelease->mBuild);
        xml += "<item>\n<title>Version " + number + "</title>\n";
        // The HTML fragment is escaped once more so that it sits as text inside the XML element; a
        // feed reader unescapes it to get the HTML back.
        xml += "<description>" + EscapeHtml(NotesToHtml(pRelease->mNotes)) + "</description>\n";
        xml += "<pubDate>" + RssDate(pRelease->mCreatedAt) + "</pubDate>\n";
        // Putting the release id in the guid makes a new release row a new item, even when the
        // version and build repeat.
        xml += "<guid isPermaLink=\"false\">snipvault-" + number + "-"
            + std::to_string(pRelease->mId) + "</guid>\n";
        xml += "<enclosure url=\"" + EscapeHtml(pEnclosure.mUrl) + "\" length=\""
            + std::to_string(pEnclosure.mLength) + "\" type=\"application/octet-stream\"";
        // Without a signature the attribute is left out altogether.
        if (!pEnclosure.mSignature.empty()) {
            xml += " signature=\"" + EscapeHtml(pEnclosure.mSignature) + "\"";
        }
        xml += "/>\n</item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

} // namespace snipvault::server
