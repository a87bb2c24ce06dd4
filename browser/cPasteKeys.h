#pragma once

// Which keys make a program paste. Most programs take Ctrl+V, but terminals use it for a control
// character: the paste keys are chosen by the program's name (its window class on X11, its
// executable on Windows), from shipped defaults and the user's own list in the PasteKeys setting.
//
// The setting's text form, also written by the preferences window and meant to be edited by
// hand: entries "name=keys" separated by "|", for example
//     xterm=Ctrl+V | mintty=Shift+Insert
// ("|" needs no quoting in an INI file, where an unquoted ";" starts a comment; ";" is read as a
// separator too). A name is compared without regard to letter case and surrounding spaces; keys
// are "Ctrl+V", "Ctrl+Shift+V" or "Shift+Insert", in any letter case and spacing. An entry that
// cannot be read is skipped; the first entry for a name counts; the user's entries come before
// the defaults.

#include "platform/cPlatform.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace snipvault {

struct TPasteKeyRule {
    QString mName; // a window class or executable name, as written
    TPasteKeys mKeys = pkCtrlV;

    bool operator==(const TPasteKeyRule&) const = default;
};

// The rules shipped with the program, for terminals that do not paste with Ctrl+V.
const std::vector<TPasteKeyRule>& DefaultPasteKeyRules();

// "Ctrl+V", "Ctrl+Shift+V" or "Shift+Insert".
QString PasteKeysText(TPasteKeys pKeys);
// Reads those texts in any letter case and with any spaces; none for anything else.
std::optional<TPasteKeys> ParsePasteKeys(const QString& pText);

// The readable entries of a PasteKeys setting text, in their order.
std::vector<TPasteKeyRule> ParsePasteKeyRules(const QString& pText);
// The setting text of pRules ("name=keys | name=keys"); entries whose name could not be read
// back (empty, or holding "=", "|" or ";") are left out.
QString FormatPasteKeyRules(const std::vector<TPasteKeyRule>& pRules);

// The keys for a window known by pNames: the first of the user's rules (pUserRules, a setting
// text) that names one of them, else the first default that does, else Ctrl+V.
TPasteKeys ChoosePasteKeys(const QStringList& pNames, const QString& pUserRules);

} // namespace snipvault
