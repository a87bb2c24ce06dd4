#pragma once

// Reader of the catalogue document that the service sends.

#include "catalogue/cClip.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace snipvault {

// The records of one catalogue document, built where nobody else sees them yet (on the refresh
// worker), then handed over whole.
struct TServerCatalogue {
    TTeamList mTeams;
    TProjectList mProjects;
    TClipList mClips; // cloud clips in catalogue order; clip i's texts are number i of mTexts
    std::shared_ptr<TCatalogueTexts> mTexts;
    int32_t mServerDelay = -1; // seconds: "delay" when it is a positive integer, else -1
    int32_t mServerTimeStamp = 0; // "timestamp" when it is a positive integer, else 0
};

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

    // Reads the UTF-8 catalogue document pUtf8, which it parses in place (its bytes are used
    // up, and a catalogue's memory is released), on any thread. When it is a JSON object, first
    // writes it to the cache file pCacheFile (none when empty), then answers its records; anything
    // else writes and builds nothing.
    static std::unique_ptr<TServerCatalogue> ReadCatalogue(
        QByteArray& pUtf8, const QString& pCacheFile);

    // Reads the cache file pPath that ReadCatalogue wrote, on any thread, leaving the file as it
    // is: its records, or none when the file is missing, unreadable or holds no catalogue
    // document. Made for a process that has just started: the texts keep their spare room and
    // ask for large pages (see the definition).
    static std::unique_ptr<TServerCatalogue> ReadCacheFile(const QString& pPath);

    // Full path of the cache file that receives a copy of every catalogue document; empty (and
    // no copy kept) when the system has no local application-data folder.
    static QString CacheFilePath();
};

} // namespace snipvault
