#pragma once

// Text helpers of the reference clip service: escaping, form and cookie decoding, validation.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace snipvault::server {

// Escapes & < > " ' so the text can stand in HTML or XML content and attribute values.
std::string EscapeHtml(std::string_view pText);

// Percent-encodes everything but unreserved characters (RFC 3986).
std::string PercentEncode(std::string_view pText);

// Decodes %XX and, for form bodies (pPlusIsSpace), '+' as a space; nullopt on a broken escape.
std::optional<std::string> PercentDecode(std::string_view pText, bool pPlusIsSpace);

// Fields of an application/x-www-form-urlencoded text; the first of a repeated name wins.
// nullopt when an escape is broken.
std::optional<std::map<std::string, std::string>> ParseUrlEncoded(std::string_view pBody);

// The query of a request target without the pairs named pName, the others kept byte for byte
// (values holding '=' or escapes come back unchanged); empty when nothing is left.
std::string QueryWithout(std::string_view pTarget, std::string_view pName);

// The value of cookie pName in a Cookie header; empty when absent.
std::string CookieValue(std::string_view pHeader, std::string_view pName);

// The request target with the values of auth_token and token replaced, and control characters
// escaped, so that an access-log line never holds a secret or breaks the log.
std::string RedactTarget(std::string_view pTarget);

// A whole decimal integer (optional minus sign); nullopt for anything else or on overflow.
std::optional<std::int64_t> ParseInteger(std::string_view pText);

bool IsValidUtf8(std::string_view pText);

// True when the text holds a character below U+0020 or U+007F.
bool HasControlCharacter(std::string_view pText);

// Number of code points of valid UTF-8 text.
std::size_t CodePointCount(std::string_view pText);

// The first pMax code points of valid UTF-8 text.
std::string Utf8Prefix(std::string_view pText, std::size_t pMax);

// Removes leading and trailing spaces, tabs and line breaks.
std::string_view Trim(std::string_view pText);

// Trims surrounding blanks and keeps the address as typed (its case shows on pages).
std::string NormaliseEmail(std::string_view pEmail);

// The form an address is compared in: ASCII letters lower-cased, so that one address has one
// account whatever case it is typed in (the same folding as SQL lower()).
std::string EmailKey(std::string_view pEmail);

// A plausible address: one '@' with text on both sides, no spaces or control characters,
// at most 254 bytes.
bool IsValidEmail(std::string_view pEmail);

// The paster's line-break convention: the two characters backslash and n become CR LF.
std::string DecodeLineBreaks(std::string_view pContent);

// A clip name made from its text: the first line that is not blank, trimmed, cut to pMax code
// points.
std::string NameFromContent(std::string_view pContent, std::size_t pMax);

// Tags from a comma-separated text: trimmed, empty ones dropped, duplicates dropped.
std::vector<std::string> SplitTagList(std::string_view pText);

// Tags joined with ", " for a form field.
std::string JoinTagList(const std::vector<std::string>& pTags);

} // namespace snipvault::server
