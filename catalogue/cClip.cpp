#include "catalogue/cClip.h"

#include <QStringView>

#include <cstring>

namespace snipvault {

namespace {
    bool IsAsciiLower(char16_t pChar) { return pChar >= u'a' && pChar <= u'z'; }

    void FoldAsciiRange(QChar* pBegin, QChar* pEnd)
    {
        for (QChar* c = pBegin; c != pEnd; ++c) {
            if (IsAsciiLower(c->unicode())) {
                *c = QChar(static_cast<char16_t>(c->unicode() - (u'a' - u'A')));
            }
        }
    }

    // Above this length (characters) Qt's skip-table search wins; below it, and names, keys and
    // tags are short, its set-up costs more than a direct scan.
    constexpr qsizetype kLongText = 256;

    bool ContainsView(QStringView pText, QStringView pSearch)
    {
        const qsizetype length = pSearch.size();
        if (length > pText.size()) {
            return false;
        }
        if (pText.size() > kLongText) {
            return pText.contains(pSearch);
        }
        const char16_t* search = pSearch.utf16();
        const size_t restBytes = static_cast<size_t>(length - 1) * sizeof(char16_t);
        const char16_t* last = pText.utf16() + (pText.size() - length);
        for (const char16_t* at = pText.utf16(); at <= last; ++at) {
            if (*at == search[0] && std::memcmp(at + 1, search + 1, restBytes) == 0) {
                return true;
            }
        }
        return false;
    }
}

QString FoldAscii(QString pText)
{
    const QChar* chars = pText.constData();
    const qsizetype length = pText.size();
    qsizetype i = 0;
    while (i < length && !IsAsciiLower(chars[i].unicode())) {
        ++i;
    }
    if (i < length) {
        QChar* out = pText.data();
        FoldAsciiRange(out + i, out + length);
    }
    return pText;
}

TClip::TClip(TClipType pClipType)
    : mClipType(pClipType)
{
}

void TClip::SetClipName(const QString& pClipName)
{
    mClipName = pClipName;
    RefoldName();
}

void TClip::SetClipContents(const QString& pClipContents)
{
    mClipContents = pClipContents;
    if (mClipName.isEmpty()) {
        RefoldName();
    }
}

void TClip::SetClipKey(const QString& pClipKey)
{
    mClipKey = pClipKey;
    mFoldedTagsAt += RefoldPart(mFoldedKeyAt, mFoldedTagsAt, mClipKey);
}

void TClip::AddTag(const QString& pTag)
{
    mTags.append(pTag);
    // The separator goes before a tag whenever text came before, so an empty tag after others
    // still adds its separator.
    const qsizetype end = mFoldedTexts.size();
    if (!mTagString.isEmpty()) {
        mTagString += QLatin1String(", ");
        RefoldPart(end, end, QStringLiteral(", ") + pTag);
    } else {
        RefoldPart(end, end, pTag);
    }
    mTagString += pTag;
}

void TClip::ClearTags()
{
    mTags.clear();
    mTagString.clear();
    mFoldedTexts.truncate(mFoldedTagsAt);
}

void TClip::RefoldName()
{
    const qsizetype shift = RefoldPart(0, mFoldedKeyAt, ClipName());
    mFoldedKeyAt += shift;
    mFoldedTagsAt += shift;
}

qsizetype TClip::RefoldPart(qsizetype pFrom, qsizetype pTo, const QString& pText)
{
    if (pFrom == pTo && pText.isEmpty()) {
        return 0; // nothing to change: keep an empty clip free of allocations
    }
    mFoldedTexts.replace(pFrom, pTo - pFrom, pText);
    if (!pText.isEmpty()) {
        QChar* chars = mFoldedTexts.data();
        FoldAsciiRange(chars + pFrom, chars + pFrom + pText.size());
    }
    return pText.size() - (pTo - pFrom);
}

QString TClip::Description() const
{
    QString text;
    if (mProject != nullptr) {
        text = mProject->ProjectName();
    }
    if (!mClipName.isEmpty()) {
        if (!text.isEmpty()) {
            text += QLatin1String(" / ");
        }
        text += mClipName;
    }
    if (text.isEmpty()) {
        text = mClipContents;
    }
    return text;
}

QString TClip::ProjectTitle() const
{
    return mProject != nullptr ? mProject->ProjectName() : QString();
}

bool TClip::ContainsString(const QString& pString) const
{
    return ContainsFolded(FoldAscii(pString));
}

bool TClip::ContainsFolded(const QString& pFoldedSearch) const
{
    if (pFoldedSearch.isEmpty()) {
        return false;
    }
    const QStringView texts(mFoldedTexts);
    return ContainsView(texts.first(mFoldedKeyAt), pFoldedSearch)
        || ContainsView(texts.sliced(mFoldedKeyAt, mFoldedTagsAt - mFoldedKeyAt), pFoldedSearch)
        || ContainsView(texts.sliced(mFoldedTagsAt), pFoldedSearch);
}

TTeam* FindTeam(const TTeamList& pTeams, int32_t pTeamID)
{
    for (const auto& team : pTeams) {
        if (team->TeamID() == pTeamID) {
            return team.get();
        }
    }
    return nullptr;
}

TProject* FindProject(const TProjectList& pProjects, int32_t pProjectID)
{
    for (const auto& project : pProjects) {
        if (project->ProjectID() == pProjectID) {
            return project.get();
        }
    }
    return nullptr;
}

} // namespace snipvault
