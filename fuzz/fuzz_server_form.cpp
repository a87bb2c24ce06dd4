// The reference service's readers of browser input: form bodies, cookies, request targets and the
// clip fields decoded from them. The first byte picks the reader; the rest is its input.

#include "fuzz_support.h"

#include "server/cServerText.h"

#include <string>
#include <string_view>

using namespace snipvault;
using namespace snipvault::server;

// Runs one input through one of six readers, picked by the first byte modulo 6 (a value of 5 falls
// to the default case); every case checks a property that must hold for any text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    // An empty input has no selector byte, so it returns before pData[0] is read.
    if (pSize == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(pData + 1), pSize - 1);
    switch (pData[0] % 6) {
    case 0: {
        const auto fields = ParseUrlEncoded(text);
        // A rejected body gives no fields, so there is nothing to round-trip.
        if (fields) {
            for (const auto& [name, value] : *fields) {
                // Each field written back as a form reads as itself.
                const std::string body = PercentEncode(name) + "=" + PercentEncode(value);
                const auto again = ParseUrlEncoded(body);
                fuzz::Check(again && again->size() == 1 && again->begin()->first == name
                        && again->begin()->second == value,
                    "an encoded field decodes to itself");
            }
        }
        break;
    }
    case 1: {
        const auto decoded = PercentDecode(PercentEncode(text), false);
        fuzz::Check(decoded && *decoded == text, "percent-encoding round-trips");
        break;
    }
    case 2: {
        // Splits at the first newline into header and cookie name: "a=1; b=2\nb" gives header
        // "a=1; b=2" and name "b"; with no newline, split is npos, the header is the whole text
        // and the name is empty.
        const size_t split = text.find('\n');
        const std::string_view header = text.substr(0, split);
        const std::string_view name
            = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
        const std::string value = CookieValue(header, name);
        fuzz::Check(value.size() <= header.size(), "a cookie value comes from the header");
        break;
    }
    case 3: {
        const std::string redacted = RedactTarget(text);
        for (const char c : redacted) {
            // The cast makes bytes 0x80 and above pass, so UTF-8 text survives while 0x00–0x1F and
            // 0x7F fail.
            fuzz::Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F,
                "a log line holds no control character");
        }
        break;
    }
    case 4: {
        const std::string escaped = EscapeHtml(text);
        fuzz::Check(escaped.find_first_of("<>\"'") == std::string::npos,
            "escaped text cannot open a tag or leave an attribute");
        break;
    }
    default: {
        const std::string content = DecodeLineBreaks(text);
        // The name check runs only on valid UTF-8, since its length limit is counted in code
        // points.
        if (IsValidUtf8(content)) {
            const std::string name = NameFromContent(content, 60);
            fuzz::Check(
                IsValidUtf8(name) && CodePointCount(name) <= 60, "a made name is short UTF-8");
        }
        const auto tags = SplitTagList(text);
        fuzz::Check(SplitTagList(JoinTagList(tags)) == tags, "a joined tag list splits back");
        // The results are discarded; these two calls are only run on every input.
        NormaliseEmail(text);
        IsValidEmail(text);
        break;
    }
    }
    return 0;
}
