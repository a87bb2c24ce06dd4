/*
 * Makes the searchable texts of clips: ASCII case folding, UTF-8 to UTF-16 conversion and
 * substring search. TCatalogueTexts packs the names, keys and tags of every catalogue clip into
 * one UTF-16 buffer with bound tables, plus a folded copy in three pieces per clip (name, key,
 * tags joined by ", ") that Scan searches with 8-lane vector compares. A TClip built on that store
 * reads from it until a setter calls Own, which copies the clip's texts into its own TOwnTexts,
 * hands the clip to the store's AddDetached, drops the store and counts a text change. Serials and
 * the text-change count are process-wide atomic counters.
 */
#include "catalogue/cClip.h"

#include "platform/cSystemServices.h"

#include <QStringView>

#include <atomic>
#include <cstring>

namespace snipvault {

namespace {
    // Only a to z count, so folding makes those upper case and leaves every other character,
    // non-ASCII letters included, as it is.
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

    // Texts up to kLongText are scanned directly: the first character is compared, then memcmp
    // checks the rest. Example: text "ABCD", search "CD": last is position 2, where 'C' matches
    // and one more character is compared.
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
    // Appends valid UTF-8 (the parser validated it) as UTF-16; ASCII, the common case, one
    // byte at a time without decoding.
    void AppendUtf8(std::vector<char16_t>& pOut, std::string_view pText)
    {
        // The lead byte decides how many continuation bytes follow. Example: U+1F600 gives code
        // 0x1F600, minus 0x10000 is 0xF600, so the pair 0xD83D (0xD800 + 0x3D) and 0xDE00 (0xDC00
        // + 0x200) is appended.
        const auto* at = reinterpret_cast<const unsigned char*>(pText.data());
        const unsigned char* const end = at + pText.size();
        while (at != end) {
            const unsigned char lead = *at;
            if (lead < 0x80) {
                pOut.push_back(lead);
                ++at;
                continue;
            }
            char32_t code = 0;
            int more = 0;
            if (lead >= 0xF0) {
                code = lead & 0x07u;
                more = 3;
            } else if (lead >= 0xE0) {
                code = lead & 0x0Fu;
                more = 2;
            } else {
                code = lead & 0x1Fu;
                more = 1;
            }
            ++at;
            // Stops at the end of the input even if a sequence is cut short, so it never reads
            // past pText.
            for (; more > 0 && at != end; --more, ++at) {
                code = (code << 6) | (*at & 0x3Fu);
            }
            if (code >= 0x10000) {
                code -= 0x10000;
                pOut.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
                pOut.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
            } else {
                pOut.push_back(static_cast<char16_t>(code));
            }
        }
    }

    // Lanes of the vector compare in TCatalogueTexts::Scan: 128 bits, the width every 64-bit
    // target's baseline vector unit has (SSE2, NEON). A wider vector than the target's is split
    // lane by lane by GCC, which made the scan several times slower.
    constexpr size_t kLanes = 8;
    using TLanes = uint16_t __attribute__((vector_size(kLanes * sizeof(uint16_t))));

    // Each lane of the mask is all ones or zero, so OR-ing the 128 bits as two 64-bit words tells
    // whether any lane matched.
    bool AnyLane(const TLanes& pMask)
    {
        uint64_t words[sizeof(TLanes) / sizeof(uint64_t)];
        std::memcpy(words, &pMask, sizeof(words));
        uint64_t any = 0;
        for (const uint64_t word : words) {
            any |= word;
        }
        return any != 0;
    }

    // First position p in [pFrom, pEnd - length] where pSearch occurs in pText, or pEnd. Compares
    // the first and the last character of pSearch at many positions at once and only checks the
    // rest where both fit, so a search that is not found costs about one read of the text.
    size_t FindFolded(const char16_t* pText, size_t pFrom, size_t pEnd, QStringView pSearch)
    {
        const size_t length = static_cast<size_t>(pSearch.size());
        // An empty search is never found, and a range shorter than the search answers pEnd at
        // once.
        if (length == 0 || pEnd < length || pFrom > pEnd - length) {
            return pEnd;
        }
        const char16_t* search = pSearch.utf16();
        const char16_t first = search[0];
        const char16_t last = search[length - 1];
        const size_t lastStart = pEnd - length; // the last position a match can start at
        const auto matchesAt = [&](size_t pAt) {
            return pText[pAt] == first && pText[pAt + length - 1] == last
                && std::memcmp(pText + pAt, search, length * sizeof(char16_t)) == 0;
        };
        size_t at = pFrom;
        // The vector loop runs only while at least kLanes candidate positions remain.
        if (lastStart - at + 1 >= kLanes) {
            TLanes firsts;
            TLanes lasts;
            for (size_t i = 0; i < kLanes; ++i) {
                firsts[i] = first;
                lasts[i] = last;
            }
            // A block checks positions at to at + 7; its tail read ends at lastStart + length - 1
            // + 1 = pEnd, so it stays in range. Example: pFrom 0, pEnd 20, length 5: lastStart is
            // 15, blocks start at 0 and 8, and the scalar loop has nothing left.
            for (; at + kLanes - 1 <= lastStart; at += kLanes) {
                TLanes heads;
                TLanes tails;
                std::memcpy(&heads, pText + at, sizeof(heads));
                std::memcpy(&tails, pText + at + length - 1, sizeof(tails));
                // Vector equality gives all-ones lanes where equal; the AND keeps positions where
                // both the first and the last character fit.
                const auto both = (heads == firsts) & (tails == lasts);
                if (!AnyLane(reinterpret_cast<const TLanes&>(both))) {
                    continue;
                }
                // Lanes are checked in order so the lowest matching position is answered.
                for (size_t i = 0; i < kLanes; ++i) {
                    if (matchesAt(at + i)) {
                        return at + i;
                    }
                }
            }
        }
        // The fewer than kLanes positions left after the blocks are checked one at a time.
        for (; at <= lastStart; ++at) {
            if (matchesAt(at)) {
                return at;
            }
        }
        return pEnd;
    }

    // Relaxed order suffices: the counters need only unique values and a count, not ordering with
    // other memory.
    std::atomic<uint64_t> gLastSerial { 0 };
    std::atomic<uint64_t> gTextChanges { 0 };
}

// The text is taken by value and written through data() only once a lower-case letter is found, so
// a text that is already folded keeps its shared buffer.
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

uint64_t ClipTextChanges() { return gTextChanges.load(std::memory_order_relaxed); }

// Adding one to the old value makes the first serial 1, so 0 never names a clip.
uint64_t NextClipSerial() { return gLastSerial.fetch_add(1, std::memory_order_relaxed) + 1; }

// ---- TCatalogueTexts

TCatalogueTexts::TCatalogueTexts()
    : mBounds { 0 }
    , mFirstBound { 1 }
    , mPieceAt { 0 }
{
}

// Layout: mBounds holds the end of each part in mChars, mFirstBound[c] the index of clip c's name
// end, and mPieceAt the starts of three folded pieces per clip. Example: first clip name "ab", key
// "x": mChars "abx", mBounds {0,2,3}, mFirstBound {1,3}, mFolded "ABX", mPieceAt {0,2,3,3}. Tags
// for a clip must be added before the next AddClip.
uint32_t TCatalogueTexts::AddClip(std::string_view pName, std::string_view pKey)
{
    const auto clip = static_cast<uint32_t>(ClipCount());
    AppendUtf8(mChars, pName);
    mBounds.push_back(static_cast<uint32_t>(mChars.size()));
    AppendUtf8(mChars, pKey);
    mBounds.push_back(static_cast<uint32_t>(mChars.size()));
    mFirstBound.push_back(static_cast<uint32_t>(mBounds.size()));
    const size_t nameAt = mBounds[mFirstBound[clip] - 1];
    const size_t keyAt = mBounds[mFirstBound[clip]];
    mFolded.insert(mFolded.end(), mChars.begin() + static_cast<ptrdiff_t>(nameAt),
        mChars.begin() + static_cast<ptrdiff_t>(keyAt));
    AppendFolded(mFolded.size() - (keyAt - nameAt));
    mPieceAt.push_back(static_cast<uint32_t>(mFolded.size()));
    mFolded.insert(mFolded.end(), mChars.begin() + static_cast<ptrdiff_t>(keyAt), mChars.end());
    AppendFolded(mFolded.size() - (mChars.size() - keyAt));
    mPieceAt.push_back(static_cast<uint32_t>(mFolded.size()));
    mPieceAt.push_back(static_cast<uint32_t>(mFolded.size())); // the tags end here for now
    return clip;
}

// Extends the tags piece of the last clip added; the new bound and the raised mFirstBound.back()
// make TagCount grow by one.
void TCatalogueTexts::AddTag(std::string_view pTag)
{
    const size_t from = mChars.size();
    AppendUtf8(mChars, pTag);
    mBounds.push_back(static_cast<uint32_t>(mChars.size()));
    ++mFirstBound.back();
    // The separator goes before a tag whenever text came before, so an empty tag after others
    // still adds its separator.
    if (mFolded.size() != mPieceAt[mPieceAt.size() - 2]) {
        mFolded.push_back(u',');
        mFolded.push_back(u' ');
    }
    const size_t foldedFrom = mFolded.size();
    mFolded.insert(mFolded.end(), mChars.begin() + static_cast<ptrdiff_t>(from), mChars.end());
    AppendFolded(foldedFrom);
    mPieceAt.back() = static_cast<uint32_t>(mFolded.size());
}

void TCatalogueTexts::AppendFolded(size_t pFrom)
{
    // Folds in place from pFrom to the end; QChar is a 16-bit wrapper over the same code units.
    FoldAsciiRange(reinterpret_cast<QChar*>(mFolded.data() + pFrom),
        reinterpret_cast<QChar*>(mFolded.data() + mFolded.size()));
}

void TCatalogueTexts::Reserve(size_t pChars, bool pLargePages)
{
    mChars.reserve(pChars);
    mFolded.reserve(pChars);
    // The large-page hint is given only on request, over the capacity just reserved.
    if (pLargePages) {
        PreferLargePages(mChars.data(), mChars.capacity() * sizeof(char16_t));
        PreferLargePages(mFolded.data(), mFolded.capacity() * sizeof(char16_t));
    }
}

// Drops spare capacity once building ends; Bytes counts capacities, so it reports less after this.
void TCatalogueTexts::Finish()
{
    mChars.shrink_to_fit();
    mBounds.shrink_to_fit();
    mFirstBound.shrink_to_fit();
    mFolded.shrink_to_fit();
    mPieceAt.shrink_to_fit();
}

qsizetype TCatalogueTexts::TagCount(uint32_t pClip) const
{
    // Two bounds per clip belong to the name and key. Example: mFirstBound {1,4} gives 4 - 1 - 2 =
    // 1 tag.
    return static_cast<qsizetype>(mFirstBound[pClip + 1] - mFirstBound[pClip]) - 2;
}

QStringView TCatalogueTexts::Part(uint32_t pClip, qsizetype pPart) const
{
    const size_t bound = mFirstBound[pClip] + static_cast<size_t>(pPart);
    const uint32_t from = mBounds[bound - 1];
    return QStringView(mChars.data() + from, static_cast<qsizetype>(mBounds[bound] - from));
}

QStringView TCatalogueTexts::Folded(uint32_t pClip, int pPart) const
{
    // Pieces 0, 1 and 2 of a clip are its name, key and tags; the next clip's first start ends the
    // tags piece.
    const size_t piece = size_t { pClip } * 3 + static_cast<size_t>(pPart);
    const uint32_t from = mPieceAt[piece];
    return QStringView(mFolded.data() + from, static_cast<qsizetype>(mPieceAt[piece + 1] - from));
}

bool TCatalogueTexts::Contains(uint32_t pClip, QStringView pFoldedSearch) const
{
    // Each piece is searched on its own range, so a match never spans the name and the key.
    for (int part = 0; part < 3; ++part) {
        const size_t piece = size_t { pClip } * 3 + static_cast<size_t>(part);
        const size_t end = mPieceAt[piece + 1];
        if (FindFolded(mFolded.data(), mPieceAt[piece], end, pFoldedSearch) != end) {
            return true;
        }
    }
    return false;
}

void TCatalogueTexts::Scan(
    uint32_t pFrom, uint32_t pTo, QStringView pFoldedSearch, std::vector<uint32_t>& pMatches) const
{
    // pTo may be at most ClipCount(), since mPieceAt[pTo * 3] is read as the end of the range;
    // matches are appended in ascending clip order.
    if (pFrom >= pTo || pFoldedSearch.isEmpty()) {
        return;
    }
    const auto length = static_cast<size_t>(pFoldedSearch.size());
    const uint32_t* pieces = mPieceAt.data();
    size_t piece = size_t { pFrom } * 3;
    const size_t end = pieces[size_t { pTo } * 3];
    size_t at = pieces[piece];
    // A hit may run from one piece into the next (the buffer has no separators): it counts only
    // inside one piece.
    while ((at = FindFolded(mFolded.data(), at, end, pFoldedSearch)) != end) {
        // Advances to the piece holding the hit, passing over empty pieces.
        while (pieces[piece + 1] <= at) {
            ++piece;
        }
        // Example: name "AB", key "CD", search "BC" is found at 1 in the name piece [0,2); 1 + 2 >
        // 2, so the search resumes at 2.
        if (at + length > pieces[piece + 1]) {
            ++at;
            continue;
        }
        const size_t clip = piece / 3;
        pMatches.push_back(static_cast<uint32_t>(clip));
        if (clip + 1 >= pTo) {
            return;
        }
        // After a hit the rest of that clip is skipped, so each clip is listed at most once.
        piece = (clip + 1) * 3;
        at = pieces[piece];
    }
}

size_t TCatalogueTexts::Bytes() const
{
    return mChars.capacity() * sizeof(char16_t) + mFolded.capacity() * sizeof(char16_t)
        + (mBounds.capacity() + mFirstBound.capacity() + mPieceAt.capacity()) * sizeof(uint32_t)
        + mDetached.capacity() * sizeof(TClip*);
}

// ---- TClip

TClip::TClip(TClipType pClipType)
    : mClipType(pClipType)
{
}

TClip::TClip(std::shared_ptr<TCatalogueTexts> pTexts, uint32_t pTextIndex)
    : mClipType(ctCloud)
    , mTextIndex(pTextIndex)
    , mShared(std::move(pTexts))
{
}

TClip::~TClip() = default;

// The change count rises even when the texts are already owned, since every caller writes a text
// next. The copy reads the store while mShared is still set; TagString in particular builds from
// the store and must run before the reset.
TClip::TOwnTexts& TClip::Own()
{
    gTextChanges.fetch_add(1, std::memory_order_relaxed); // every caller changes a text next
    if (mOwn) {
        return *mOwn;
    }
    mOwn = std::make_unique<TOwnTexts>();
    if (mShared) {
        const TCatalogueTexts& texts = *mShared;
        mOwn->mClipName = texts.Name(mTextIndex).toString();
        mOwn->mClipKey = texts.Key(mTextIndex).toString();
        const qsizetype tags = texts.TagCount(mTextIndex);
        for (qsizetype i = 0; i < tags; ++i) {
            mOwn->mTags.append(texts.Tag(mTextIndex, i).toString());
        }
        mOwn->mTagString = TagString();
        const QStringView name = texts.Folded(mTextIndex, 0);
        const QStringView key = texts.Folded(mTextIndex, 1);
        // The folded texts are one string, name then key then tags, with mFoldedKeyAt and
        // mFoldedTagsAt marking where the key and the tags begin.
        mOwn->mFoldedTexts = name.toString();
        mOwn->mFoldedTexts += key;
        mOwn->mFoldedTexts += texts.Folded(mTextIndex, 2);
        mOwn->mFoldedKeyAt = name.size();
        mOwn->mFoldedTagsAt = name.size() + key.size();
        mShared->AddDetached(this);
        mShared.reset();
    }
    return *mOwn;
}

// An empty name falls back to the clip's contents, with or without the store.
QString TClip::ClipName() const
{
    if (mShared) {
        const QStringView name = mShared->Name(mTextIndex);
        return name.isEmpty() ? mClipContents : name.toString();
    }
    if (mOwn && !mOwn->mClipName.isEmpty()) {
        return mOwn->mClipName;
    }
    return mClipContents;
}

QString TClip::ClipKey() const
{
    if (mShared) {
        return mShared->Key(mTextIndex).toString();
    }
    return mOwn ? mOwn->mClipKey : QString();
}

QStringList TClip::Tags() const
{
    if (mShared) {
        QStringList tags;
        const qsizetype count = mShared->TagCount(mTextIndex);
        tags.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            tags.append(mShared->Tag(mTextIndex, i).toString());
        }
        return tags;
    }
    return mOwn ? mOwn->mTags : QStringList();
}

QString TClip::TagString() const
{
    if (mShared) {
        // The folded tag string with the original letters: the same characters but for case.
        QString text;
        const qsizetype count = mShared->TagCount(mTextIndex);
        for (qsizetype i = 0; i < count; ++i) {
            if (!text.isEmpty()) {
                text += QLatin1String(", ");
            }
            text += mShared->Tag(mTextIndex, i);
        }
        return text;
    }
    return mOwn ? mOwn->mTagString : QString();
}

void TClip::SetClipName(const QString& pClipName)
{
    Own().mClipName = pClipName;
    RefoldName();
}

void TClip::SetClipContents(const QString& pClipContents)
{
    // The contents are what ClipName shows only when no name is set; then Own makes sure mOwn
    // exists before RefoldName, which runs after the assignment so the new contents are folded as
    // the name.
    const bool nameShown
        = mShared ? mShared->Name(mTextIndex).isEmpty() : !mOwn || mOwn->mClipName.isEmpty();
    if (nameShown) {
        Own();
    }
    mClipContents = pClipContents;
    if (nameShown) {
        RefoldName();
    }
}

void TClip::SetClipKey(const QString& pClipKey)
{
    TOwnTexts& own = Own();
    own.mClipKey = pClipKey;
    // Replacing the key shifts the tags' start by the change in length. Example: key "ab" at 3 to
    // 5 becomes "xyz": shift +1, tags start at 6.
    own.mFoldedTagsAt += RefoldPart(own.mFoldedKeyAt, own.mFoldedTagsAt, own.mClipKey);
}

void TClip::AddTag(const QString& pTag)
{
    TOwnTexts& own = Own();
    own.mTags.append(pTag);
    // The separator goes before a tag whenever text came before, so an empty tag after others
    // still adds its separator.
    const qsizetype end = own.mFoldedTexts.size();
    if (!own.mTagString.isEmpty()) {
        own.mTagString += QLatin1String(", ");
        RefoldPart(end, end, QStringLiteral(", ") + pTag);
    } else {
        RefoldPart(end, end, pTag);
    }
    own.mTagString += pTag;
}

void TClip::ClearTags()
{
    TOwnTexts& own = Own();
    own.mTags.clear();
    own.mTagString.clear();
    // Cutting at the tags' start drops the whole folded tags piece.
    own.mFoldedTexts.truncate(own.mFoldedTagsAt);
}

void TClip::RefoldName()
{
    // Requires mOwn. Example: folded name "AB" (key at 2, tags at 5) becomes "abcd": shift 2, key
    // at 4, tags at 7.
    TOwnTexts& own = *mOwn;
    const qsizetype shift = RefoldPart(0, own.mFoldedKeyAt, ClipName());
    own.mFoldedKeyAt += shift;
    own.mFoldedTagsAt += shift;
}

qsizetype TClip::RefoldPart(qsizetype pFrom, qsizetype pTo, const QString& pText)
{
    // Answers the change in length; only the inserted characters are folded.
    if (pFrom == pTo && pText.isEmpty()) {
        return 0; // nothing to change: keep an empty clip free of allocations
    }
    QString& folded = mOwn->mFoldedTexts;
    folded.replace(pFrom, pTo - pFrom, pText);
    if (!pText.isEmpty()) {
        QChar* chars = folded.data();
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
    // Unlike ClipName, only an explicit name is used here; the contents appear only when both the
    // project name and the name are empty.
    const QString name = mShared ? mShared->Name(mTextIndex).toString()
        : mOwn                   ? mOwn->mClipName
                                 : QString();
    if (!name.isEmpty()) {
        if (!text.isEmpty()) {
            text += QLatin1String(" / ");
        }
        text += name;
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

// Folds the search first; ContainsFolded expects text that FoldAscii already passed through.
bool TClip::ContainsString(const QString& pString) const
{
    return ContainsFolded(FoldAscii(pString));
}

bool TClip::ContainsFolded(QStringView pFoldedSearch) const
{
    // An empty search matches no clip.
    if (pFoldedSearch.isEmpty()) {
        return false;
    }
    if (mShared) {
        return mShared->Contains(mTextIndex, pFoldedSearch);
    }
    if (!mOwn) {
        return false;
    }
    const QStringView texts(mOwn->mFoldedTexts);
    const qsizetype keyAt = mOwn->mFoldedKeyAt;
    const qsizetype tagsAt = mOwn->mFoldedTagsAt;
    return ContainsView(texts.first(keyAt), pFoldedSearch)
        || ContainsView(texts.sliced(keyAt, tagsAt - keyAt), pFoldedSearch)
        || ContainsView(texts.sliced(tagsAt), pFoldedSearch);
}

// Linear search answering the first team with the id, or nullptr when none has it.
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
