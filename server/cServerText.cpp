/*
 * Converts text between the forms the web service meets: HTML escaping, percent encoding and
 * decoding, form bodies, query strings and Cookie headers, log-safe request targets, strict
 * integer parsing, and UTF-8, e-mail, clip-name and tag-list checks and shaping. Each function is
 * a free function over string_view input and keeps no shared state, so any of them can be called
 * from any thread in any order. The form, query and cookie parsers walk their input the same way:
 * cut at the separator, handle the piece, then drop it from the view until the view is empty.
 */
#include "server/cServerText.h"

#include <algorithm>
#include <charconv>

namespace snipvault::server {

// Each special character grows into an entity of up to six bytes. The extra eighth reserved only
// avoids regrowth for text with few of them. For example, a<b becomes a&lt;b.
std::string EscapeHtml(std::string_view pText)
{
    std::string out;
    out.reserve(pText.size() + pText.size() / 8);
    for (const char c : pText) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

    // Upper-case digits, indexed by one nibble (0 to 15) in PercentEncode and RedactTarget.
    constexpr char kHex[] = "0123456789ABCDEF";

    // Returns the value of one hexadecimal digit of either case, or -1 so that callers can reject
    // a broken escape.
    int HexValue(char c)
    {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    // A byte of 0x80 or above is never in this set, so every byte of a multi-byte UTF-8 character
    // is escaped.
    bool IsUnreserved(unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~';
    }

    bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

// Works byte by byte, with the high and low nibbles picking the two digits. A space becomes %20,
// and the two bytes of é (0xC3 0xA9) become %C3%A9.
std::string PercentEncode(std::string_view pText)
{
    std::string out;
    for (const char c : pText) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

std::optional<std::string> PercentDecode(std::string_view pText, bool pPlusIsSpace)
{
    std::string out;
    out.reserve(pText.size());
    for (std::size_t i = 0; i < pText.size(); ++i) {
        const char c = pText[i];
        if (c == '%') {
            // A '%' needs two more bytes. With "%4" at the end, i + 2 equals the size, so decoding
            // fails instead of reading past the text.
            if (i + 2 >= pText.size()) {
                return std::nullopt;
            }
            const int high = HexValue(pText[i + 1]);
            const int low = HexValue(pText[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            // Example: "%2f" gives high 2 and low 15, so 2 * 16 + 15 = 47, a '/'. The decoded byte
            // may have any value, NUL or a lone UTF-8 byte included, so the result is not known to
            // be valid UTF-8 or free of control bytes.
            out += static_cast<char>(high * 16 + low);
            // Skips the two digits just used; the loop's ++i then steps past the last of them.
            i += 2;
        } else if (c == '+' && pPlusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::map<std::string, std::string>> ParseUrlEncoded(std::string_view pBody)
{
    std::map<std::string, std::string> fields;
    // Empty pairs, as in "a=1&&b=2", are skipped. A pair without '=' yields its name with an empty
    // value.
    while (!pBody.empty()) {
        const auto cut = pBody.find('&');
        const std::string_view pair = pBody.substr(0, cut);
        pBody = cut == std::string_view::npos ? std::string_view() : pBody.substr(cut + 1);
        if (pair.empty()) {
            continue;
        }
        const auto equals = pair.find('=');
        // Both halves are decoded with '+' as a space. One broken escape anywhere rejects the
        // whole body.
        auto name = PercentDecode(pair.substr(0, equals), true);
        auto value = PercentDecode(
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
        if (!name || !value) {
            return std::nullopt;
        }
        // emplace leaves an existing key untouched, so for "x=1&x=2" the field x is "1".
        fields.emplace(std::move(*name), std::move(*value));
    }
    return fields;
}

std::string QueryWithout(std::string_view pTarget, std::string_view pName)
{
    const auto mark = pTarget.find('?');
    std::string_view query
        = mark == std::string_view::npos ? std::string_view() : pTarget.substr(mark + 1);
    std::string out;
    while (!query.empty()) {
        const auto cut = query.find('&');
        const std::string_view pair = query.substr(0, cut);
        query = cut == std::string_view::npos ? std::string_view() : query.substr(cut + 1);
        // Only the name is decoded, to compare it with pName. The pair itself is copied raw, so
        // "q=a%26b" stays escaped.
        const auto name = PercentDecode(pair.substr(0, pair.find('=')), true);
        // A name that fails to decode never equals pName and is kept. Empty pairs are dropped, so
        // "/p?a=1&&t=2" without t gives "a=1".
        if (pair.empty() || (name && *name == pName)) {
            continue;
        }
        if (!out.empty()) {
            out += '&';
        }
        out += pair;
    }
    return out;
}

// Pairs are split on ';' and both name and value are trimmed. The first pair whose name matches
// exactly, case included, wins; a pair without '=' is passed over.
std::string CookieValue(std::string_view pHeader, std::string_view pName)
{
    while (!pHeader.empty()) {
        const auto cut = pHeader.find(';');
        std::string_view pair = Trim(pHeader.substr(0, cut));
        pHeader = cut == std::string_view::npos ? std::string_view() : pHeader.substr(cut + 1);
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos && Trim(pair.substr(0, equals)) == pName) {
            return std::string(Trim(pair.substr(equals + 1)));
        }
    }
    return {};
}

// Query pairs are written back in their order, empty ones included. Only a pair that holds '=' and
// whose decoded name is auth_token or token has its value replaced, so "/x?token=abc&a=1" becomes
// "/x?token=[redacted]&a=1".
std::string RedactTarget(std::string_view pTarget)
{
    std::string out;
    const auto question = pTarget.find('?');
    out.append(pTarget.substr(0, question));
    if (question != std::string_view::npos) {
        std::string_view query = pTarget.substr(question + 1);
        out += '?';
        bool first = true;
        while (true) {
            const auto cut = query.find('&');
            const std::string_view pair = query.substr(0, cut);
            const auto equals = pair.find('=');
            const std::string_view rawName = pair.substr(0, equals);
            // A name with a broken escape is compared as written, so it still matches when typed
            // plainly.
            const std::string name = PercentDecode(rawName, true).value_or(std::string(rawName));
            if (!first) {
                out += '&';
            }
            first = false;
            if (equals != std::string_view::npos && (name == "auth_token" || name == "token")) {
                // The raw name is kept, so "%74oken=abc" is logged as "%74oken=[redacted]".
                out.append(rawName);
                out += "=[redacted]";
            } else {
                out.append(pair);
            }
            if (cut == std::string_view::npos) {
                break;
            }
            query.remove_prefix(cut + 1);
        }
    }
    std::string safe;
    for (const char c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, the quote and the backslash become \xNN (a tab becomes \x09), so the
        // target cannot end a quoted log field or start a new line. Bytes of 0x80 and above pass
        // unchanged.
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            safe += "\\x";
            safe += kHex[byte >> 4];
            safe += kHex[byte & 0xF];
        } else {
            safe += c;
        }
    }
    return safe;
}

std::optional<std::int64_t> ParseInteger(std::string_view pText)
{
    // Empty text and a leading '+' give nullopt, as do leading blanks, which from_chars does not
    // skip.
    if (pText.empty() || pText.front() == '+') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(pText.data(), pText.data() + pText.size(), value);
    // Trailing bytes ("12a") and values outside int64 both give nullopt; "-" alone fails, and "-0"
    // gives 0.
    if (error != std::errc() || end != pText.data() + pText.size()) {
        return std::nullopt;
    }
    return value;
}

bool IsValidUtf8(std::string_view pText)
{
    std::size_t i = 0;
    while (i < pText.size()) {
        const auto c = static_cast<unsigned char>(pText[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        // The lead byte fixes how many continuation bytes follow and gives the top bits of the
        // code point. Bytes 0x80 to 0xBF and 0xF8 and above are rejected as lead bytes.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Rejects a sequence cut short by the end of the text: a lone 0xC3 as the last byte has i
        // + 1 equal to the size.
        if (i + extra >= pText.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(pText[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9, which
            // is é.
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t kMinimum[] = { 0, 0x80, 0x800, 0x10000 };
        // Example: 0xC0 0x80 decodes to 0, but two bytes must give at least 0x80, so it is
        // rejected.
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

bool HasControlCharacter(std::string_view pText)
{
    return std::any_of(pText.begin(), pText.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Counts the bytes that are not continuation bytes (10xxxxxx). For valid UTF-8 that equals the
// number of code points, e.g. "é!" has three bytes and two code points.
std::size_t CodePointCount(std::string_view pText)
{
    return static_cast<std::size_t>(std::count_if(pText.begin(), pText.end(),
        [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Cuts only before a lead byte, never inside a character: "héllo" with pMax 2 gives "hé", which is
// three bytes. pMax 0 gives an empty string, and text of pMax or fewer code points is returned
// whole.
std::string Utf8Prefix(std::string_view pText, std::size_t pMax)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < pText.size(); ++i) {
        if ((static_cast<unsigned char>(pText[i]) & 0xC0) != 0x80) {
            if (count == pMax) {
                return std::string(pText.substr(0, i));
            }
            ++count;
        }
    }
    return std::string(pText);
}

std::string_view Trim(std::string_view pText)
{
    // Only space, tab, CR and LF count as blanks; a vertical tab or a non-breaking space stays.
    // The returned view points into pText, so it must not outlive that text.
    while (!pText.empty() && IsSpace(pText.front())) {
        pText.remove_prefix(1);
    }
    while (!pText.empty() && IsSpace(pText.back())) {
        pText.remove_suffix(1);
    }
    return pText;
}

std::string NormaliseEmail(std::string_view pEmail) { return std::string(Trim(pEmail)); }

// Only A to Z are folded. Bytes of multi-byte characters are copied unchanged, so "É" and "é" give
// different keys.
std::string EmailKey(std::string_view pEmail)
{
    std::string out(pEmail);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool IsValidEmail(std::string_view pEmail)
{
    // The 254 limit counts bytes, not code points.
    if (pEmail.size() > 254 || HasControlCharacter(pEmail)
        || pEmail.find(' ') != std::string_view::npos) {
        return false;
    }
    const auto at = pEmail.find('@');
    // Needs exactly one '@' with at least one byte before and after it: "a@b" passes, while "@b",
    // "a@" and "a@b@c" fail. The domain part is not checked further.
    return at != std::string_view::npos && at > 0 && at + 1 < pEmail.size()
        && pEmail.find('@', at + 1) == std::string_view::npos;
}

std::string DecodeLineBreaks(std::string_view pContent)
{
    std::string out;
    out.reserve(pContent.size());
    for (std::size_t i = 0; i < pContent.size(); ++i) {
        // Each backslash is looked at once. The four bytes a, backslash, n, b become a, CR, LF, b;
        // a backslash before anything but n is copied as it is.
        if (pContent[i] == '\\' && i + 1 < pContent.size() && pContent[i + 1] == 'n') {
            out += "\r\n";
            ++i;
        } else {
            out += pContent[i];
        }
    }
    return out;
}

std::string NameFromContent(std::string_view pContent, std::size_t pMax)
{
    while (!pContent.empty()) {
        // A line ends at a CR or an LF alone, so a CR LF pair leaves an empty piece between them,
        // which the blank test then skips.
        const auto cut = pContent.find_first_of("\r\n");
        const std::string_view line = Trim(pContent.substr(0, cut));
        if (!line.empty()) {
            std::string name = Utf8Prefix(line, pMax);
            // A cut can leave a tab or other control character inside; names hold none.
            std::replace_if(
                name.begin(), name.end(),
                [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
            // Trimmed again because the cut or the replaced control characters can leave blanks at
            // the ends.
            return std::string(Trim(name));
        }
        if (cut == std::string_view::npos) {
            break;
        }
        pContent.remove_prefix(cut + 1);
    }
    // Text that is empty or holds only blanks gives an empty name.
    return {};
}

std::vector<std::string> SplitTagList(std::string_view pText)
{
    std::vector<std::string> tags;
    // Splits at every comma, and the last piece is handled before the break. So "a, b,a" gives a
    // and b, and "" gives no tags.
    while (true) {
        const auto cut = pText.find(',');
        const std::string tag(Trim(pText.substr(0, cut)));
        // Duplicates are found by exact bytes with a linear search, so "Tag" and "tag" are both
        // kept.
        if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) {
            tags.push_back(tag);
        }
        if (cut == std::string_view::npos) {
            break;
        }
        pText.remove_prefix(cut + 1);
    }
    return tags;
}

std::string JoinTagList(const std::vector<std::string>& pTags)
{
    std::string out;
    // Puts ", " only between tags. Splitting the result with SplitTagList gives the same tags back
    // when none holds a comma or surrounding blanks.
    for (const auto& tag : pTags) {
        if (!out.empty()) {
            out += ", ";
        }
        out += tag;
    }
    return out;
}

} // namespace snipvault::server
