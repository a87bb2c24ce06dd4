#pragma once

// The addresses and bodies of the clip service's API, built in their safe forms: query values
// percent-encoded, JSON written by a JSON writer.

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace snipvault {

// Query members in order: name and value, both percent-encoded when the address is built.
using TQuery = std::vector<std::pair<QString, QString>>;

// pBaseURL (scheme, host, port and an optional path prefix; a trailing slash is ignored), then
// pPath, then the query.
QString BuildAddress(const QString& pBaseURL, const QString& pPath, const TQuery& pQuery = {});

// BuildAddress on the ServiceURL setting of gPrefs (an empty base when there is no gPrefs, which
// the request helpers refuse).
QString ServiceAddress(const QString& pPath, const TQuery& pQuery = {});

// POST target of log in.
QString SessionsAddress();
// POST target of sign up.
QString SignupsAddress();
// DELETE target that ends the session of pToken.
QString LogoutAddress(const QString& pToken);
// GET target of the catalogue newer than pTimeStamp (0: all of it).
QString CatalogueAddress(const QString& pToken, int32_t pTimeStamp);
// GET target of a clip's text; pPaste tells the service the text is being pasted.
QString ClipContentsAddress(int32_t pClipID, const QString& pToken, bool pPaste);
// Browser page where the user edits a clip.
QString ClipEditAddress(int32_t pClipID, const QString& pToken);
// POST target of an upload.
QString UploadAddress();

// {"user":{"email":...,"password":...}}, every character escaped as JSON requires.
QString LoginBody(const QString& pEmail, const QString& pPassword);

// {"auth_token":...,"team_id":n,"project_id":n,"content":...} with no whitespace. Each CR LF of
// pContent reaches the service as the two characters backslash and n (its line-break
// convention); everything else is escaped as JSON requires.
QString UploadBody(
    const QString& pToken, int32_t pTeamID, int32_t pProjectID, const QString& pContent);

// What the service answered to an upload. Nothing to show unless mRedirectURL is set.
struct TUploadReply {
    QString mRedirectURL; // an http or https address on the service's web site, or empty
    QString mMessage; // the text to put to the user with the offer to open mRedirectURL
};

// Reads an upload reply: an object with "redirect_url" (a string) and, when that is not empty,
// "msg" (a string). Any other shape, invalid JSON, or an address that is not http(s) gives
// nothing to show.
TUploadReply ReadUploadReply(const QString& pReply);

} // namespace snipvault
