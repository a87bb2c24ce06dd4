// The catalogue document as the service sends it: any text must build consistent records or none.

#include "fuzz_support.h"

#include "catalogue/cSnipvaultParser.h"
#include "platform/cSystemServices.h"

#include <QString>

#include <algorithm>

using namespace snipvault;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::IsolateUserFolders(); // the parser writes its cache file into the data folder
    static const auto services = CreateSystemServices();
    SetSystemServices(services.get());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(pData), qsizetype(pSize));
    TTeamList teams;
    TProjectList projects;
    TClipList clips;
    clips.push_back(std::make_unique<TClip>(ctLocal)); // a local clip must survive any document
    int32_t delay = 1234;
    int32_t timestamp = 5678;
    TSnipvaultParser::ParseClipsJSON(text, teams, projects, clips, delay, timestamp);

    fuzz::Check(clips.front()->ClipType() == ctLocal, "the local clip stays first");
    fuzz::Check(delay == 1234 || delay > 0, "delay changes only to a positive value");
    fuzz::Check(timestamp == 5678 || timestamp > 0, "timestamp changes only to a positive value");
    // Every link points into this document's lists, so nothing dangles once they are freed.
    const auto owns = [](const auto& pList, const auto* pRecord) {
        return pRecord == nullptr
            || std::any_of(pList.begin(), pList.end(),
                [&](const auto& pOwned) { return pOwned.get() == pRecord; });
    };
    for (const auto& project : projects) {
        fuzz::Check(owns(teams, project->Team()), "a project's team is one of the teams");
    }
    for (size_t i = 1; i < clips.size(); ++i) {
        fuzz::Check(clips[i]->ClipType() == ctCloud, "parsed clips are cloud clips");
        fuzz::Check(owns(teams, clips[i]->Team()), "a clip's team is one of the teams");
        fuzz::Check(owns(projects, clips[i]->Project()), "a clip's project is one of the projects");
    }
    return 0;
}
