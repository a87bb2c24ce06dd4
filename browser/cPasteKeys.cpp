/*
 * Chooses the keys that make a target program paste, from setting text and a shipped table.
 * Setting text is split into name=keys entries. Each keys part is read by stripping every
 * whitespace character and comparing it against the three canonical texts. FormatPasteKeyRules
 * writes rules back in the same form, and ChoosePasteKeys parses the user's text anew on each call
 * and searches it before the defaults.
 */
#include "browser/cPasteKeys.h"

#include <QRegularExpression>

#include <array>

namespace snipvault {

namespace {

    constexpr std::array<TPasteKeys, 3> kAllKeys { pkCtrlV, pkCtrlShiftV, pkShiftInsert };

    // Removes every whitespace character, not just those at the ends: " ctrl + shift + v " becomes
    // "ctrl+shift+v".
    QString Compact(const QString& pText)
    {
        QString compact;
        for (const QChar c : pText) {
            if (!c.isSpace()) {
                compact.append(c);
            }
        }
        return compact;
    }

    // A name holding "=", "|" or ";" would be split differently when read back, so it fails here.
    bool ValidName(const QString& pName)
    {
        return !pName.isEmpty() && !pName.contains(u'=') && !pName.contains(u'|')
            && !pName.contains(u';');
    }

    const TPasteKeyRule* FindRule(
        const std::vector<TPasteKeyRule>& pRules, const QStringList& pNames)
    {
        // Rules are the outer loop, so the earliest matching rule wins whatever the order of
        // pNames.
        for (const TPasteKeyRule& rule : pRules) {
            for (const QString& name : pNames) {
                if (rule.mName.compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
                    return &rule;
                }
            }
        }
        return nullptr;
    }

} // namespace

const std::vector<TPasteKeyRule>& DefaultPasteKeyRules()
{
    // Names as the programs set them in WM_CLASS (either part), or their executables.
    static const std::vector<TPasteKeyRule> rules {
        // VTE-based terminals.
        { QStringLiteral("gnome-terminal"), pkCtrlShiftV },
        { QStringLiteral("gnome-terminal-server"), pkCtrlShiftV },
        { QStringLiteral("xfce4-terminal"), pkCtrlShiftV },
        { QStringLiteral("lxterminal"), pkCtrlShiftV },
        { QStringLiteral("tilix"), pkCtrlShiftV },
        { QStringLiteral("terminator"), pkCtrlShiftV },
        { QStringLiteral("mate-terminal"), pkCtrlShiftV },
        { QStringLiteral("sakura"), pkCtrlShiftV },
        { QStringLiteral("guake"), pkCtrlShiftV },
        { QStringLiteral("tilda"), pkCtrlShiftV },
        // Other terminals that paste with Ctrl+Shift+V.
        { QStringLiteral("konsole"), pkCtrlShiftV },
        { QStringLiteral("qterminal"), pkCtrlShiftV },
        { QStringLiteral("kitty"), pkCtrlShiftV },
        { QStringLiteral("alacritty"), pkCtrlShiftV },
        { QStringLiteral("foot"), pkCtrlShiftV },
        { QStringLiteral("footclient"), pkCtrlShiftV },
        { QStringLiteral("wezterm"), pkCtrlShiftV },
        { QStringLiteral("wezterm-gui"), pkCtrlShiftV },
        { QStringLiteral("org.wezfurlong.wezterm"), pkCtrlShiftV },
        { QStringLiteral("st"), pkCtrlShiftV },
        { QStringLiteral("st-256color"), pkCtrlShiftV },
        // Shift+Insert pastes PRIMARY in these, the clipboard in the Windows ones.
        { QStringLiteral("xterm"), pkShiftInsert },
        { QStringLiteral("urxvt"), pkShiftInsert },
        { QStringLiteral("rxvt"), pkShiftInsert },
        { QStringLiteral("rxvt-unicode"), pkShiftInsert },
        { QStringLiteral("mintty"), pkShiftInsert },
        { QStringLiteral("putty"), pkShiftInsert },
    };
    return rules;
}

QString PasteKeysText(TPasteKeys pKeys)
{
    // pkCtrlV and any value outside the three listed fall through to "Ctrl+V".
    switch (pKeys) {
    case pkCtrlV:
        break;
    case pkCtrlShiftV:
        return QStringLiteral("Ctrl+Shift+V");
    case pkShiftInsert:
        return QStringLiteral("Shift+Insert");
    }
    return QStringLiteral("Ctrl+V");
}

std::optional<TPasteKeys> ParsePasteKeys(const QString& pText)
{
    const QString compact = Compact(pText);
    // Compared without regard to case, so "SHIFT+insert" reads as pkShiftInsert while "Ctrl+Ins"
    // gives none.
    for (const TPasteKeys keys : kAllKeys) {
        if (compact.compare(PasteKeysText(keys), Qt::CaseInsensitive) == 0) {
            return keys;
        }
    }
    return std::nullopt;
}

std::vector<TPasteKeyRule> ParsePasteKeyRules(const QString& pText)
{
    std::vector<TPasteKeyRule> rules;
    static const QRegularExpression separators(QStringLiteral("[|;]"));
    // Example: "xterm=Ctrl+V | junk | =Shift+Insert" yields only xterm's rule: "junk" has no "="
    // and the last entry has an empty name.
    for (const QString& entry : pText.split(separators)) {
        // The first "=" splits name from keys; "a=b=c" has keys "b=c", which does not parse, so
        // the entry is skipped.
        const qsizetype equals = entry.indexOf(u'=');
        if (equals < 0) {
            continue;
        }
        const QString name = entry.left(equals).trimmed();
        const std::optional<TPasteKeys> keys = ParsePasteKeys(entry.mid(equals + 1));
        if (name.isEmpty() || !keys) {
            continue;
        }
        rules.push_back({ name, *keys });
    }
    return rules;
}

QString FormatPasteKeyRules(const std::vector<TPasteKeyRule>& pRules)
{
    QStringList entries;
    for (const TPasteKeyRule& rule : pRules) {
        const QString name = rule.mName.trimmed();
        if (ValidName(name)) {
            entries.append(name + u'=' + PasteKeysText(rule.mKeys));
        }
    }
    // Joined with spaces around "|"; reading trims names and drops all spaces in keys, so the text
    // reads back to the same rules.
    return entries.join(QStringLiteral(" | "));
}

TPasteKeys ChoosePasteKeys(const QStringList& pNames, const QString& pUserRules)
{
    // A matching user rule takes precedence even when a default also names the program.
    const std::vector<TPasteKeyRule> userRules = ParsePasteKeyRules(pUserRules);
    if (const TPasteKeyRule* rule = FindRule(userRules, pNames)) {
        return rule->mKeys;
    }
    if (const TPasteKeyRule* rule = FindRule(DefaultPasteKeyRules(), pNames)) {
        return rule->mKeys;
    }
    return pkCtrlV;
}

} // namespace snipvault
