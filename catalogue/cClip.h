#pragma once

// The catalogue records: teams, projects and clips, with the texts derived from them for display
// and search and the lookups by id that link them.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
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

// One clip, from the service or from the clipboard. Search runs over every clip on each
// keystroke, so the upper-cased search texts are kept ready on the record and refreshed by the
// setters that change them; that is why the tags change only through AddTag and ClearTags.
// Records are used on the user-interface thread only.
class TClip {
public:
    explicit TClip(TClipType pClipType);
    TClip(const TClip&) = delete;
    TClip& operator=(const TClip&) = delete;

    int32_t ClipID() const { return mClipID; }
    void SetClipID(int32_t pClipID) { mClipID = pClipID; }
    TClipType ClipType() const { return mClipType; }
    void SetClipType(TClipType pClipType) { mClipType = pClipType; }
    const QString& ClipContents() const { return mClipContents; }
    void SetClipContents(const QString& pClipContents);
    const QString& ClipKey() const { return mClipKey; }
    void SetClipKey(const QString& pClipKey);
    int32_t PasteCounter() const { return mPasteCounter; }
    void SetPasteCounter(int32_t pPasteCounter) { mPasteCounter = pPasteCounter; }
    TProject* Project() const { return mProject; }
    void SetProject(TProject* pProject) { mProject = pProject; }
    TTeam* Team() const { return mTeam; }
    void SetTeam(TTeam* pTeam) { mTeam = pTeam; }
    // Unique within one catalogue model for the model's whole life (0: in none), so a reference
    // to a local clip, which has no id of its own, survives without keeping its address.
    uint64_t Serial() const { return mSerial; }
    void SetSerial(uint64_t pSerial) { mSerial = pSerial; }

    // The tags in catalogue order.
    const QStringList& Tags() const { return mTags; }
    // Appends one tag at the end of the list.
    void AddTag(const QString& pTag);
    // Removes every tag.
    void ClearTags();

    // The name, or the clip's text when the name is empty.
    const QString& ClipName() const { return mClipName.isEmpty() ? mClipContents : mClipName; }
    // Sets the name itself (not the text shown in its place when it is empty).
    void SetClipName(const QString& pClipName);

    // "Project / Name", falling back to whichever part exists, then to the clip's text.
    QString Description() const;
    // The project's name; empty when the clip has no project.
    QString ProjectTitle() const;
    // The tags joined by ", " in list order; empty tags add no text of their own.
    const QString& TagString() const { return mTagString; }

    // True when pString occurs, ignoring ASCII case, in ClipName, the key or TagString. An empty
    // pString matches nothing.
    bool ContainsString(const QString& pString) const;
    // The same test for a search text already passed through FoldAscii; allocates nothing, so a
    // filter over many clips folds its search text once and calls this for each clip.
    bool ContainsFolded(const QString& pFoldedSearch) const;

    // Cloud clip: fetches its text from the service into its contents, marked as a paste when
    // pPaste (the service counts pastes); false on an HTTP error status, a transport failure
    // raises. Local clip: true at once.
    bool GetContents(bool pPaste);

private:
    void RefoldName();
    // Puts pText, upper-cased, in place of characters [pFrom, pTo) of mFoldedTexts; answers the
    // change of length (characters).
    qsizetype RefoldPart(qsizetype pFrom, qsizetype pTo, const QString& pText);

    int32_t mClipID = 0;
    TClipType mClipType;
    // The name, text, key and tags change only through their setters, which keep the derived
    // texts below in step.
    QString mClipName;
    QString mClipContents;
    QString mClipKey;
    int32_t mPasteCounter = 0;
    TProject* mProject = nullptr;
    TTeam* mTeam = nullptr;
    uint64_t mSerial = 0;
    QStringList mTags;

    QString mTagString;
    // ClipName(), mClipKey and mTagString upper-cased, one after the other in one block, so that
    // a search over many clips touches one allocation per clip.
    QString mFoldedTexts;
    qsizetype mFoldedKeyAt = 0; // where the key starts in mFoldedTexts (characters)
    qsizetype mFoldedTagsAt = 0; // where the tags start in mFoldedTexts (characters)
};

// The first team in list order whose id is pTeamID, or none.
TTeam* FindTeam(const TTeamList& pTeams, int32_t pTeamID);

// The first project in list order whose id is pProjectID, or none.
TProject* FindProject(const TProjectList& pProjects, int32_t pProjectID);

} // namespace snipvault
