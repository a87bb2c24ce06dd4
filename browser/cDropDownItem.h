#pragma once

// The entries of the project menu, shared by the main window and the project chooser.

#include "catalogue/cClip.h"

#include <variant>

namespace snipvault {

// One entry of the project menu after "All Projects": a whole team or one project.
using TDropDownItem = std::variant<TTeam*, TProject*>;

} // namespace snipvault
