#include "catalogue/cSnipvaultParser.h"

#include "service/pGlobal.h"

#include <QByteArray>
#include <QDir>
#include <QSaveFile>

#include <rapidjson/document.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace snipvault {

namespace {
    using rapidjson::Value;

    // Strict RFC 8259: one value and nothing after it, valid UTF-8. Numbers stay strings so that
    // ids keep their original text and convert by the same rule as ids sent as strings. The
    // iterative parser keeps the call stack flat however deeply a document nests.
    constexpr unsigned kParseFlags = rapidjson::kParseValidateEncodingFlag
        | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;

    // Default of "delay" when it is not an integer; it then has no effect.
    constexpr int32_t kNoDelay = -1;

    // A member's value as text: strings and numbers as they stand, and "null", "true" or "false".
    // An absent member has none, and neither has an object or array value.
    std::optional<std::string_view> MemberText(const Value& pObject, const char* pName)
    {
        const auto member = pObject.FindMember(pName); // the first of duplicate names
        if (member == pObject.MemberEnd()) {
            return std::nullopt;
        }
        const Value& value = member->value;
        switch (value.GetType()) {
        case rapidjson::kStringType:
            return std::string_view(value.GetString(), value.GetStringLength());
        case rapidjson::kNullType:
            return std::string_view("null");
        case rapidjson::kTrueType:
            return std::string_view("true");
        case rapidjson::kFalseType:
            return std::string_view("false");
        default:
            return std::nullopt;
        }
    }

    QString ToQString(std::string_view pText)
    {
        return QString::fromUtf8(pText.data(), static_cast<qsizetype>(pText.size()));
    }

    QString TextMember(const Value& pObject, const char* pName)
    {
        const auto text = MemberText(pObject, pName);
        return text ? ToQString(*text) : QString();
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

    int32_t IntMember(const Value& pObject, const char* pName, int32_t pDefault)
    {
        return ToInt32(MemberText(pObject, pName), pDefault);
    }

    // Calls pVisit for each object element of the array member pName. A member that is absent or
    // not an array counts as empty, and elements that are not objects are skipped.
    template <typename TVisit>
    void ForEachObject(const Value& pObject, const char* pName, TVisit pVisit)
    {
        const auto member = pObject.FindMember(pName);
        if (member == pObject.MemberEnd() || !member->value.IsArray()) {
            return;
        }
        for (const Value& element : member->value.GetArray()) {
            if (element.IsObject()) {
                pVisit(element);
            }
        }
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

    // Nothing reads the cache back, so a failed write only loses the copy: it stays silent.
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

    void BuildTeams(const Value& pDocument, TTeamList& pTeams)
    {
        ForEachObject(pDocument, "teams", [&](const Value& pElement) {
            auto team = std::make_unique<TTeam>();
            team->SetTeamID(IntMember(pElement, "id", 0));
            team->SetTeamName(TextMember(pElement, "name"));
            pTeams.push_back(std::move(team));
        });
    }

    void BuildProjects(const Value& pDocument, const TTeamList& pTeams, TProjectList& pProjects)
    {
        const auto teams = IndexFirstByID(pTeams, [](const TTeam& t) { return t.TeamID(); });
        ForEachObject(pDocument, "projects", [&](const Value& pElement) {
            auto project = std::make_unique<TProject>();
            project->SetProjectID(IntMember(pElement, "id", -1));
            project->SetProjectName(TextMember(pElement, "name"));
            TTeam* team = Lookup(teams, IntMember(pElement, "team_id", -1));
            project->SetTeam(team);
            if (team != nullptr) {
                team->Projects().push_back(project.get());
            }
            pProjects.push_back(std::move(project));
        });
    }

    void BuildClips(const Value& pDocument, TServerCatalogue& pCatalogue)
    {
        const auto teams
            = IndexFirstByID(pCatalogue.mTeams, [](const TTeam& t) { return t.TeamID(); });
        const auto projects
            = IndexFirstByID(pCatalogue.mProjects, [](const TProject& p) { return p.ProjectID(); });
        TCatalogueTexts& texts = *pCatalogue.mTexts;
        const auto clips = pDocument.FindMember("clips");
        if (clips != pDocument.MemberEnd() && clips->value.IsArray()) {
            pCatalogue.mClips.reserve(clips->value.Size());
        }
        ForEachObject(pDocument, "clips", [&](const Value& pElement) {
            const uint32_t index = texts.AddClip(MemberText(pElement, "name").value_or(""),
                MemberText(pElement, "abbrev").value_or(""));
            const auto tags = pElement.FindMember("tags");
            if (tags != pElement.MemberEnd() && tags->value.IsArray()) {
                for (const Value& tag : tags->value.GetArray()) {
                    // Numbers are strings here (they keep their text); null, true, false,
                    // objects and arrays are not tags.
                    if (tag.IsString()) {
                        texts.AddTag(std::string_view(tag.GetString(), tag.GetStringLength()));
                    }
                }
            }
            auto clip = std::make_unique<TClip>(pCatalogue.mTexts, index);
            clip->SetSerial(NextClipSerial());
            clip->SetClipID(IntMember(pElement, "id", -1));
            clip->SetPasteCounter(IntMember(pElement, "selectcount", 0));
            clip->SetTeam(Lookup(teams, IntMember(pElement, "team_id", -1)));
            TProject* project = Lookup(projects, IntMember(pElement, "project_id", -1));
            clip->SetProject(project);
            if (project != nullptr) {
                project->Clips().push_back(clip.get());
            }
            pCatalogue.mClips.push_back(std::move(clip));
        });
        texts.Finish();
    }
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
    // A NUL byte is never valid in JSON text, but the parser would take one after the value
    // for the end of the input and accept the text.
    if (std::memchr(pUtf8.constData(), '\0', static_cast<size_t>(pUtf8.size())) != nullptr) {
        return nullptr;
    }
    TCacheWrite cache(pCacheFile, pUtf8);
    rapidjson::Document document;
    document.ParseInsitu<kParseFlags>(pUtf8.data());
    if (document.HasParseError() || !document.IsObject()) {
        return nullptr;
    }
    cache.Commit();

    // Teams, then projects, then clips, whatever the member order, so that each lookup sees the
    // complete lists of this document.
    auto catalogue = std::make_unique<TServerCatalogue>();
    catalogue->mTexts = std::make_shared<TCatalogueTexts>();
    BuildTeams(document, catalogue->mTeams);
    BuildProjects(document, catalogue->mTeams, catalogue->mProjects);
    BuildClips(document, *catalogue);

    const int32_t delay = IntMember(document, "delay", kNoDelay);
    catalogue->mServerDelay = delay > 0 ? delay : kNoDelay;
    catalogue->mServerTimeStamp = std::max(IntMember(document, "timestamp", 0), 0);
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
