// The dummy backend as the program's platform: apart from TDummyPlatform, which every build
// compiles for its tests beside the chosen backend's own CreatePlatform.

#include "platform/dummy/cDummyPlatform.h"

namespace snipvault {

std::unique_ptr<TPlatform> CreatePlatform() { return std::make_unique<TDummyPlatform>(); }

bool ClaimInstance(const QString&) { return true; }

void ShowRunningInstance(const QString&, const QString&) { }

} // namespace snipvault
