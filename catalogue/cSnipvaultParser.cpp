#include "catalogue/cSnipvaultParser.h"

#include "service/pGlobal.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace snipvault {

namespace {
    // Strict RFC 8259: one value and nothing after it, valid UTF-8. The iterative parser keeps
    // the call stack flat however deeply a document nests.
    constexpr unsigned kParseFlags = rapidjson::kParseValidateEncodingFlag
        | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;

    // Default of "delay" when it is not an integer; it then has no effect.
    constexpr int32_t kNoDelay = -1;

    QString ToQString(std::string_view pText)
    {
        return QString::fromUtf8(pText.data(), static_cast<qsizetype>(pText.size()));
    }

    // A signed 32-bit decimal integer: an optional sign and at least one digit, nothing else.
    // Any other text (empty, fractional, exponent, spaces, out of range) gives pDefault.
    int32_t ToInt32(std::optional<std::string_view> pText, int32_t pDefault)
    {
        if (!pText || pText->empty()) {
            return pDefault;
        }
        const std::string_view text = *pText;
        const bool negative = text.front() == '-';
        const size_t first = (negative || text.front() == '+') ? 1 : 0;
        if (first == text.size()) {
            return pDefault;
        }
        // Magnitude limit of the sign: 2^31 for negative numbers, 2^31 - 1 otherwise.
        const int64_t limit = int64_t { std::numeric_limits<int32_t>::max() } + (negative ? 1 : 0);
        int64_t magnitude = 0;
        for (size_t i = first; i < text.size(); ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') {
                return pDefault;
            }
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > limit) {
                return pDefault;
            }
        }
        return static_cast<int32_t>(negative ? -magnitude : magnitude);
    }

    // Lookup by id that gives the same answer as FindTeam / FindProject (the first record of the
    // list with that id) without scanning the list for every clip of a large catalogue.
    template <typename TRecord, typename TIdOf>
    std::unordered_map<int32_t, TRecord*> IndexFirstByID(
        const std::vector<std::unique_ptr<TRecord>>& pList, TIdOf pIdOf)
    {
        std::unordered_map<int32_t, TRecord*> index;
        index.reserve(pList.size());
        for (const auto& record : pList) {
            index.emplace(pIdOf(*record), record.get()); // keeps an earlier record with that id
        }
        return index;
    }

    template <typename TRecord>
    TRecord* Lookup(const std::unordered_map<int32_t, TRecord*>& pIndex, int32_t pID)
    {
        const auto found = pIndex.find(pID);
        return found == pIndex.end() ? nullptr : found->second;
    }

    // A failed write only loses the copy (the next start shows no clips until the service
    // answers): it stays silent.
    // QSaveFile replaces the old file only once the new one is complete; the document is written
    // before it is parsed in place (which changes its bytes) and kept only if it is an object.
    class TCacheWrite {
    public:
        TCacheWrite(const QString& pPath, const QByteArray& pUtf8)
            : mFile(pPath)
        {
            mOpen = !pPath.isEmpty() && mFile.open(QIODevice::WriteOnly);
            if (mOpen) {
                mFile.write("\xEF\xBB\xBF", 3);
                mFile.write(pUtf8);
                mFile.write("\r\n", 2);
            }
        }
        TCacheWrite(const TCacheWrite&) = delete;
        TCacheWrite& operator=(const TCacheWrite&) = delete;
        ~TCacheWrite()
        {
            if (mOpen) {
                mFile.cancelWriting();
            }
        }
        void Commit()
        {
            if (mOpen) {
                mFile.commit();
                mOpen = false;
            }
        }

    private:
        QSaveFile mFile;
        bool mOpen = false;
    };

    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

    // A NUL byte is never valid in JSON text, but the parser would take one after the value for
    // the end of the input and accept the text.
    bool HasNul(const char* pText, size_t pLength)
    {
        return std::memchr(pText, '\0', pLength) != nullptr;
    }

    // Names, keys and tags take well under half of a catalogue document's bytes, at most one
    // character each.
    std::unique_ptr<TServerCatalogue> NewCatalogue(size_t pDocumentBytes, bool pLargePages)
    {
        auto catalogue = std::make_unique<TServerCatalogue>();
        catalogue->mTexts = std::make_shared<TCatalogueTexts>();
        catalogue->mTexts->Reserve(pDocumentBytes / 2, pLargePages);
        return catalogue;
    }

    // The members a record is read from; a record's other members are skipped.
    enum TField : uint8_t {
        fdID,
        fdName,
        fdAbbrev,
        fdSelectCount,
        fdProjectID,
        fdTeamID,
        fdTags,
        fdCount,
        fdOther = fdCount,
    };

    TField FieldOf(std::string_view pKey)
    {
        static constexpr std::string_view kNames[fdCount]
            = { "id", "name", "abbrev", "selectcount", "project_id", "team_id", "tags" };
        const auto* found = std::find(std::begin(kNames), std::end(kNames), pKey);
        return static_cast<TField>(found - std::begin(kNames));
    }

    // The members of the document itself that are read.
    enum TSection : uint8_t { scTeams, scProjects, scClips, scDelay, scTimeStamp, scOther };

    TSection SectionOf(std::string_view pKey)
    {
        static constexpr std::string_view kNames[]
            = { "teams", "projects", "clips", "delay", "timestamp" };
        const auto* found = std::find(std::begin(kNames), std::end(kNames), pKey);
        return static_cast<TSection>(found - std::begin(kNames));
    }

    // Builds the records while the document is parsed, so that no tree of the whole document is
    // ever held beside them (at 100,000 clips that tree alone is larger than the records). The
    // texts handed over point into the document when it is parsed in place; otherwise they are
    // gone after the call, and a record's texts are copied until the record ends. Links by id
    // are made at the end, once every list is complete, so that the member order does not
    // matter; the first of duplicate members counts, as everywhere.
    class TCatalogueBuilder
        : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TCatalogueBuilder> {
    public:
        explicit TCatalogueBuilder(TServerCatalogue& pCatalogue)
            : mCatalogue(pCatalogue)
            , mTexts(*pCatalogue.mTexts)
        {
        }

        bool StartObject()
        {
            if (mDepth == 2 && mSection != scOther) {
                StartRecord();
            }
            ++mDepth;
            return true;
        }
        bool EndObject(rapidjson::SizeType)
        {
            --mDepth;
            if (mDepth == 2 && mInRecord) {
                EndRecord();
            }
            return true;
        }
        bool StartArray()
        {
            if (mDepth == 0) {
                return false; // not an object: nothing to build
            }
            if (mDepth == 1 && mTopFirst && mTopKey <= scClips) {
                mSection = mTopKey;
            } else if (mDepth == 3 && mInRecord && mSection == scClips && mField == fdTags
                && mFieldFirst) {
                mInTags = true;
            }
            ++mDepth;
            return true;
        }
        bool EndArray(rapidjson::SizeType)
        {
            --mDepth;
            if (mDepth == 1) {
                mSection = scOther;
            } else if (mDepth == 3) {
                mInTags = false;
            }
            return true;
        }
        bool Key(const char* pKey, rapidjson::SizeType pLength, bool)
        {
            const std::string_view key(pKey, pLength);
            if (mDepth == 1) {
                mTopKey = SectionOf(key);
                const unsigned bit = 1u << mTopKey;
                mTopFirst = mTopKey != scOther && (mTopSeen & bit) == 0;
                mTopSeen |= bit;
            } else if (mDepth == 3 && mInRecord) {
                mField = FieldOf(key);
                const unsigned bit = 1u << mField;
                mFieldFirst = mField != fdOther && (mFieldSeen & bit) == 0;
                mFieldSeen |= bit;
            }
            return true;
        }
        // Numbers stay strings, so ids keep their original text and convert by the same rule
        // as ids sent as strings.
        bool RawNumber(const char* pText, rapidjson::SizeType pLength, bool pCopy)
        {
            return Scalar(std::string_view(pText, pLength), true, pCopy);
        }
        bool String(const char* pText, rapidjson::SizeType pLength, bool pCopy)
        {
            return Scalar(std::string_view(pText, pLength), true, pCopy);
        }
        bool Null() { return Scalar("null", false, false); }
        bool Bool(bool pValue) { return Scalar(pValue ? "true" : "false", false, false); }
        // Every number arrives as RawNumber; nothing else is left.
        bool Default() { return true; }

        // Links the records by id and takes "delay" and "timestamp"; after a complete parse, and
        // without the document, which holds no text of the records any more. pTrim: the texts'
        // spare room is given back.
        void Finish(bool pTrim)
        {
            const auto teams
                = IndexFirstByID(mCatalogue.mTeams, [](const TTeam& t) { return t.TeamID(); });
            for (size_t i = 0; i < mCatalogue.mProjects.size(); ++i) {
                TProject& project = *mCatalogue.mProjects[i];
                TTeam* team = Lookup(teams, mProjectTeams[i]);
                project.SetTeam(team);
                if (team != nullptr) {
                    team->Projects().push_back(&project);
                }
            }
            const auto projects = IndexFirstByID(
                mCatalogue.mProjects, [](const TProject& p) { return p.ProjectID(); });
            for (size_t i = 0; i < mCatalogue.mClips.size(); ++i) {
                TClip& clip = *mCatalogue.mClips[i];
                clip.SetTeam(Lookup(teams, mClipLinks[i].mTeamID));
                TProject* project = Lookup(projects, mClipLinks[i].mProjectID);
                clip.SetProject(project);
                if (project != nullptr) {
                    project->Clips().push_back(&clip);
                }
            }
            if (pTrim) {
                mTexts.Finish();
            }
            mCatalogue.mServerDelay = mDelay > 0 ? mDelay : kNoDelay;
            mCatalogue.mServerTimeStamp = std::max(mTimeStamp, 0);
        }

    private:
        struct TClipLinks {
            int32_t mProjectID;
            int32_t mTeamID;
        };

        // pCopy: pText is gone after the call.
        bool Scalar(std::string_view pText, bool pIsString, bool pCopy)
        {
            if (mDepth == 0) {
                return false; // not an object: nothing to build
            }
            if (mDepth == 1 && mTopFirst) {
                // Converted at once: the document may be gone before Finish.
                if (mTopKey == scDelay) {
                    mDelay = ToInt32(pText, kNoDelay);
                } else if (mTopKey == scTimeStamp) {
                    mTimeStamp = ToInt32(pText, 0);
                }
            } else if (mDepth == 3 && mInRecord && mFieldFirst && mField != fdTags) {
                mFields[mField] = pCopy ? Keep(mFieldCopies[mField], pText) : pText;
            } else if (mDepth == 4 && mInTags && pIsString) {
                if (pCopy && mTagCopies.size() == mTags.size()) {
                    mTagCopies.emplace_back();
                }
                mTags.push_back(pCopy ? Keep(mTagCopies[mTags.size()], pText) : pText);
            }
            return true;
        }

        static std::string_view Keep(std::string& pCopy, std::string_view pText)
        {
            pCopy.assign(pText);
            return pCopy;
        }

        void StartRecord()
        {
            mInRecord = true;
            mFieldSeen = 0;
            mFields.fill(std::nullopt);
            mTags.clear();
        }

        QString TextField(TField pField) const
        {
            return mFields[pField] ? ToQString(*mFields[pField]) : QString();
        }
        int32_t IntField(TField pField, int32_t pDefault) const
        {
            return ToInt32(mFields[pField], pDefault);
        }

        void EndRecord()
        {
            mInRecord = false;
            switch (mSection) {
            case scTeams: {
                auto team = std::make_unique<TTeam>();
                team->SetTeamID(IntField(fdID, 0));
                team->SetTeamName(TextField(fdName));
                mCatalogue.mTeams.push_back(std::move(team));
                break;
            }
            case scProjects: {
                auto project = std::make_unique<TProject>();
                project->SetProjectID(IntField(fdID, -1));
                project->SetProjectName(TextField(fdName));
                mProjectTeams.push_back(IntField(fdTeamID, -1));
                mCatalogue.mProjects.push_back(std::move(project));
                break;
            }
            case scClips: {
                const uint32_t index
                    = mTexts.AddClip(mFields[fdName].value_or(""), mFields[fdAbbrev].value_or(""));
                for (const std::string_view tag : mTags) {
                    mTexts.AddTag(tag);
                }
                auto clip = std::make_unique<TClip>(mCatalogue.mTexts, index);
                clip->SetSerial(NextClipSerial());
                clip->SetClipID(IntField(fdID, -1));
                clip->SetPasteCounter(IntField(fdSelectCount, 0));
                mClipLinks.push_back({ IntField(fdProjectID, -1), IntField(fdTeamID, -1) });
                mCatalogue.mClips.push_back(std::move(clip));
                break;
            }
            default:
                break;
            }
        }

        TServerCatalogue& mCatalogue;
        TCatalogueTexts& mTexts;
        // Containers open around the current value: 1 inside the document's object, 2 inside
        // one of its arrays, 3 inside a record, 4 inside a member of a record.
        int mDepth = 0;
        TSection mTopKey = scOther;
        bool mTopFirst = false;
        unsigned mTopSeen = 0; // bit per TSection
        TSection mSection = scOther; // the list whose array is open
        bool mInRecord = false;
        TField mField = fdOther;
        bool mFieldFirst = false;
        unsigned mFieldSeen = 0; // bit per TField
        bool mInTags = false;
        std::array<std::optional<std::string_view>, fdCount> mFields;
        std::vector<std::string_view> mTags;
        // Copies of the current record's texts when the document is not parsed in place; they
        // keep their room from record to record. A deque, so that a new tag's copy leaves the
        // earlier ones where they are.
        std::array<std::string, fdCount> mFieldCopies;
        std::deque<std::string> mTagCopies;
        int32_t mDelay = kNoDelay; // seconds
        int32_t mTimeStamp = 0;
        std::vector<int32_t> mProjectTeams; // per project, its "team_id"
        std::vector<TClipLinks> mClipLinks; // per clip
    };
}

QString TSnipvaultParser::CacheFilePath()
{
    const QString folder = GetAppDataFolder();
    return folder.isEmpty() ? QString()
                            : QDir::fromNativeSeparators(folder) + QStringLiteral("clips.txt");
}

std::unique_ptr<TServerCatalogue> TSnipvaultParser::ReadCatalogue(
    QByteArray& pUtf8, const QString& pCacheFile)
{
    if (HasNul(pUtf8.constData(), static_cast<size_t>(pUtf8.size()))) {
        return nullptr;
    }
    TCacheWrite cache(pCacheFile, pUtf8);
    auto catalogue = NewCatalogue(static_cast<size_t>(pUtf8.size()), false);
    TCatalogueBuilder builder(*catalogue);
    rapidjson::InsituStringStream stream(pUtf8.data());
    rapidjson::Reader reader;
    if (reader.Parse<kParseFlags | rapidjson::kParseInsituFlag>(stream, builder).IsError()) {
        return nullptr;
    }
    cache.Commit();
    // Every text is copied out by now: the document's memory goes before the buffers are
    // trimmed, which copies them once more.
    pUtf8 = QByteArray();
    builder.Finish(true);
    return catalogue;
}

std::unique_ptr<TServerCatalogue> TSnipvaultParser::ReadCacheFile(const QString& pPath)
{
    QFile file(pPath);
    if (pPath.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() <= 0) {
        return nullptr;
    }
    // Mapped, not read: the pages come from the file cache as they are, where a copy would take
    // as many new pages, and a new page costs far more than parsing its bytes.
    const uchar* mapped = file.map(0, file.size());
    if (mapped == nullptr) {
        return nullptr;
    }
    std::string_view text(reinterpret_cast<const char*>(mapped), static_cast<size_t>(file.size()));
    if (text.substr(0, 3) == kByteOrderMark) {
        text.remove_prefix(3);
    }
    if (HasNul(text.data(), text.size())) {
        return nullptr;
    }
    // The process has just started: its texts go to new pages.
    auto catalogue = NewCatalogue(text.size(), true);
    TCatalogueBuilder builder(*catalogue);
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    if (reader.Parse<kParseFlags>(stream, builder).IsError()) {
        return nullptr;
    }
    // Not trimmed: in a process that has just started, the spare room of the buffers was never
    // touched, so it holds no memory, and trimming would copy every text into new pages.
    builder.Finish(false);
    return catalogue;
}

void TSnipvaultParser::ParseClipsJSON(const QString& pJSONStr, TTeamList& pTeams,
    TProjectList& pProjects, TClipList& pClips, int32_t& pServerDelay, int32_t& pServerTimeStamp)
{
    QByteArray utf8 = pJSONStr.toUtf8();
    std::unique_ptr<TServerCatalogue> catalogue = ReadCatalogue(utf8, CacheFilePath());
    if (!catalogue) {
        return;
    }
    std::move(catalogue->mTeams.begin(), catalogue->mTeams.end(), std::back_inserter(pTeams));
    std::move(
        catalogue->mProjects.begin(), catalogue->mProjects.end(), std::back_inserter(pProjects));
    std::move(catalogue->mClips.begin(), catalogue->mClips.end(), std::back_inserter(pClips));
    if (catalogue->mServerDelay > 0) {
        pServerDelay = catalogue->mServerDelay;
    }
    if (catalogue->mServerTimeStamp > 0) {
        pServerTimeStamp = catalogue->mServerTimeStamp;
    }
}

} // namespace snipvault
