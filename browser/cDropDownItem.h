#pragma once

// The entries of the project menu, shared by the main window and the project chooser.

#include <QString>

#include <cstdint>

namespace snipvault {

// One entry of the project menu after "All Projects": a whole team or one project. It holds ids
// and the name, not the records, so a list of entries stays valid while a new catalogue
// replaces every team and project (the project chooser shows one across a refresh).
struct TDropDownItem {
    enum TKind { dkTeam, dkProject };

    TKind mKind = dkProject;
    int32_t mID = 0; // the team's or the project's id
    QString mName; // the team's or the project's name
    int32_t mTeamID = -1; // a project's team id (-1: it has no team); a team's own id
};

} // namespace snipvault
