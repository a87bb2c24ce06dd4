#pragma once

// The catalogue records: teams, projects and clips, with the texts derived from them for display
// and search and the lookups by id that link them.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace snipvault {

// Where a clip comes from; the numbers are part of the program's contract.
enum TClipType : int32_t {
    ctCloud = 0, // from the service's catalogue; its text is fetched on demand
    ctLocal = 1, // captured from the clipboard; its text is known from the start
};

class TTeam;
class TProject;
class TClip;

// Owning lists: the main window's catalogue lists hold the records themselves.
using TTeamList = std::vector<std::unique_ptr<TTeam>>;
using TProjectList = std::vector<std::unique_ptr<TProject>>;
using TClipList = std::vector<std::unique_ptr<TClip>>;

// Every other list of records only refers to records owned by one of the lists above.
using TProjectRefs = std::vector<TProject*>;
using TClipRefs = std::vector<TClip*>;

// Upper-cases the 26 ASCII letters and leaves every other character as it is, so that search
// ignores ASCII case only. Shares pText's storage when there is nothing to change.
QString FoldAscii(QString pText);

// A team of the service. Records are identities linked by pointer, so they are never copied.
class TTeam {
public:
    TTeam() = default;
    TTeam(const TTeam&) = delete;
    TTeam& operator=(const TTeam&) = delete;

    int32_t TeamID() const { return mTeamID; }
    void SetTeamID(int32_t pTeamID) { mTeamID = pTeamID; }
    const QString& TeamName() const { return mTeamName; }
    void SetTeamName(const QString& pTeamName) { mTeamName = pTeamName; }
    // The team's projects in catalogue order; the team does not own them.
    const TProjectRefs& Projects() const { return mProjects; }
    TProjectRefs& Projects() { return mProjects; }

private:
    int32_t mTeamID = 0;
    QString mTeamName;
    TProjectRefs mProjects;
};

// A project of the service, grouping clips within a team.
class TProject {
public:
    TProject() = default;
    TProject(const TProject&) = delete;
    TProject& operator=(const TProject&) = delete;

    int32_t ProjectID() const { return mProjectID; }
    void SetProjectID(int32_t pProjectID) { mProjectID = pProjectID; }
    const QString& ProjectName() const { return mProjectName; }
    void SetProjectName(const QString& pProjectName) { mProjectName = pProjectName; }
    TTeam* Team() const { return mTeam; }
    void SetTeam(TTeam* pTeam) { mTeam = pTeam; }
    // The project's clips in catalogue order; the project does not own them.
    const TClipRefs& Clips() const { return mClips; }
    TClipRefs& Clips() { return mClips; }

private:
    int32_t mProjectID = 0;
    QString mProjectName;
    TTeam* mTeam = nullptr;
    TClipRefs mClips;
};

// The search and display texts of every clip of one catalogue, in a few contiguous buffers
// instead of blocks of their own: a search over 100,000 clips then reads memory in order, and a
// clip record stays small. Built once (on the refresh worker), then only read, except for the
// list of clips whose texts changed since.
class TCatalogueTexts {
public:
    TCatalogueTexts();
    TCatalogueTexts(const TCatalogueTexts&) = delete;
    TCatalogueTexts& operator=(const TCatalogueTexts&) = delete;

    // Building: each clip's texts in this order, name, key, then its tags, from valid UTF-8.
    // Answers the new clip's index.
    uint32_t AddClip(std::string_view pName, std::string_view pKey);
    void AddTag(std::string_view pTag);
    // Makes room for about pChars characters of texts, so that a large catalogue's buffers are
    // not copied again and again while they grow. pLargePages: the room is new to the process
    // and filled at once (see PreferLargePages).
    void Reserve(size_t pChars, bool pLargePages = false);
    // Gives back the spare room of the buffers once every clip is in.
    void Finish();

    size_t ClipCount() const { return mFirstBound.size() - 1; }
    QStringView Name(uint32_t pClip) const { return Part(pClip, 0); }
    QStringView Key(uint32_t pClip) const { return Part(pClip, 1); }
    qsizetype TagCount(uint32_t pClip) const;
    QStringView Tag(uint32_t pClip, qsizetype pTag) const { return Part(pClip, 2 + pTag); }
    // The three folded search texts of the clip: name, key and tag string.
    QStringView Folded(uint32_t pClip, int pPart) const;

    // True when the folded search text occurs in one of the clip's folded texts.
    bool Contains(uint32_t pClip, QStringView pFoldedSearch) const;
    // Appends, ascending, the clips in [pFrom, pTo) whose folded texts contain pFoldedSearch (not
    // empty): one pass over the folded buffer, not one search per clip.
    void Scan(uint32_t pFrom, uint32_t pTo, QStringView pFoldedSearch,
        std::vector<uint32_t>& pMatches) const;

    // Clips of this catalogue that keep texts of their own since a change: their texts here are
    // stale and a search asks the clip instead. User-interface thread only.
    const std::vector<TClip*>& Detached() const { return mDetached; }
    void AddDetached(TClip* pClip) { mDetached.push_back(pClip); }

    // Bytes held, for the memory report.
    size_t Bytes() const;

private:
    QStringView Part(uint32_t pClip, qsizetype pPart) const;
    void AppendFolded(size_t pFrom);

    // Texts as given: per clip its name, key and tags one after the other.
    std::vector<char16_t> mChars;
    // End (in mChars) of each text; clip i's texts end at mBounds[mFirstBound[i] + 1 ...], and
    // begin where the texts before them end (mBounds[0] is 0).
    std::vector<uint32_t> mBounds;
    std::vector<uint32_t> mFirstBound;
    // Folded name, key and tag string of each clip, one after the other; piece 3i + k of clip i
    // spans [mPieceAt[3i + k], mPieceAt[3i + k + 1]).
    std::vector<char16_t> mFolded;
    std::vector<uint32_t> mPieceAt;
    std::vector<TClip*> mDetached;
};

// How many times a clip's searched texts changed through its setters, process-wide: a filter
// that runs in pieces sees by it that a clip changed in between.
uint64_t ClipTextChanges();

// Next value of a process-wide counter, never 0: the serials of clips, so that a worker thread
// can number the clips it builds.
uint64_t NextClipSerial();

// One clip, from the service or from the clipboard. Search runs over every clip on each
// keystroke, so the upper-cased search texts are kept ready and refreshed by the setters that
// change them; that is why the tags change only through AddTag and ClearTags. A clip built from
// a catalogue keeps its texts in that catalogue's TCatalogueTexts; the first change to one of
// them gives it texts of its own. Records are used on one thread at a time: the refresh worker
// while it builds them, then the user-interface thread.
class TClip {
public:
    explicit TClip(TClipType pClipType);
    // A cloud clip whose texts are clip pTextIndex of pTexts.
    TClip(std::shared_ptr<TCatalogueTexts> pTexts, uint32_t pTextIndex);
    ~TClip();
    TClip(const TClip&) = delete;
    TClip& operator=(const TClip&) = delete;

    int32_t ClipID() const { return mClipID; }
    void SetClipID(int32_t pClipID) { mClipID = pClipID; }
    TClipType ClipType() const { return mClipType; }
    void SetClipType(TClipType pClipType) { mClipType = pClipType; }
    const QString& ClipContents() const { return mClipContents; }
    void SetClipContents(const QString& pClipContents);
    QString ClipKey() const;
    void SetClipKey(const QString& pClipKey);
    int32_t PasteCounter() const { return mPasteCounter; }
    void SetPasteCounter(int32_t pPasteCounter) { mPasteCounter = pPasteCounter; }
    TProject* Project() const { return mProject; }
    void SetProject(TProject* pProject) { mProject = pProject; }
    TTeam* Team() const { return mTeam; }
    void SetTeam(TTeam* pTeam) { mTeam = pTeam; }
    // Unique within the process for its whole life (0: not given), so a reference to a local
    // clip, which has no id of its own, survives without keeping its address.
    uint64_t Serial() const { return mSerial; }
    void SetSerial(uint64_t pSerial) { mSerial = pSerial; }

    // The catalogue texts this clip's texts are in, and its index there; none once it has texts
    // of its own.
    const TCatalogueTexts* SharedTexts() const { return mShared.get(); }
    uint32_t TextIndex() const { return mTextIndex; }

    // The tags in catalogue order.
    QStringList Tags() const;
    // Appends one tag at the end of the list.
    void AddTag(const QString& pTag);
    // Removes every tag.
    void ClearTags();

    // The name, or the clip's text when the name is empty.
    QString ClipName() const;
    // Sets the name itself (not the text shown in its place when it is empty).
    void SetClipName(const QString& pClipName);

    // "Project / Name", falling back to whichever part exists, then to the clip's text.
    QString Description() const;
    // The project's name; empty when the clip has no project.
    QString ProjectTitle() const;
    // The tags joined by ", " in list order; empty tags add no text of their own.
    QString TagString() const;

    // True when pString occurs, ignoring ASCII case, in ClipName, the key or TagString. An empty
    // pString matches nothing.
    bool ContainsString(const QString& pString) const;
    // The same test for a search text already passed through FoldAscii; allocates nothing, so a
    // filter over many clips folds its search text once and calls this for each clip.
    bool ContainsFolded(QStringView pFoldedSearch) const;

    // Cloud clip: fetches its text from the service into its contents, marked as a paste when
    // pPaste (the service counts pastes); false on an HTTP error status, a transport failure
    // raises. Local clip: true at once.
    bool GetContents(bool pPaste);

private:
    // Texts of a clip that is not (or no longer) in a catalogue's buffers.
    struct TOwnTexts {
        QString mClipName;
        QString mClipKey;
        QStringList mTags;
        QString mTagString;
        // ClipName(), the key and mTagString upper-cased, one after the other in one block.
        QString mFoldedTexts;
        qsizetype mFoldedKeyAt = 0; // where the key starts in mFoldedTexts (characters)
        qsizetype mFoldedTagsAt = 0; // where the tags start in mFoldedTexts (characters)
    };

    // Gives the clip texts of its own (a copy of its catalogue texts) before one changes.
    TOwnTexts& Own();
    void RefoldName();
    // Puts pText, upper-cased, in place of characters [pFrom, pTo) of the folded texts; answers
    // the change of length (characters).
    qsizetype RefoldPart(qsizetype pFrom, qsizetype pTo, const QString& pText);

    int32_t mClipID = 0;
    TClipType mClipType;
    int32_t mPasteCounter = 0;
    uint32_t mTextIndex = 0;
    TProject* mProject = nullptr;
    TTeam* mTeam = nullptr;
    uint64_t mSerial = 0;
    QString mClipContents;
    std::shared_ptr<TCatalogueTexts> mShared;
    std::unique_ptr<TOwnTexts> mOwn; // none while the texts are shared or all empty
};

// The first team in list order whose id is pTeamID, or none.
TTeam* FindTeam(const TTeamList& pTeams, int32_t pTeamID);

// The first project in list order whose id is pProjectID, or none.
TProject* FindProject(const TProjectList& pProjects, int32_t pProjectID);

} // namespace snipvault
