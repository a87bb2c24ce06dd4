#pragma once

// Reader of the catalogue document that the service sends.

#include "catalogue/cClip.h"

#include <QString>

#include <cstdint>

namespace snipvault {

// Turns a catalogue document into records. Only class-level operations: the parser keeps no
// state between documents, since every document replaces the whole cloud catalogue.
class TSnipvaultParser {
public:
    TSnipvaultParser() = delete;

    // Parses pJSONStr; when it is a JSON object, copies it into the cache file and appends its
    // teams, projects and cloud clips to the three lists, which own them from then on.
    // pServerDelay (seconds) and pServerTimeStamp change only to a positive "delay" and
    // "timestamp". Any other text builds and writes nothing.
    static void ParseClipsJSON(const QString& pJSONStr, TTeamList& pTeams, TProjectList& pProjects,
        TClipList& pClips, int32_t& pServerDelay, int32_t& pServerTimeStamp);

    // Full path of the cache file that receives a copy of every catalogue document; empty (and
    // no copy kept) when the system has no local application-data folder.
    static QString CacheFilePath();
};

} // namespace snipvault
