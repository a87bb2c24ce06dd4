#pragma once

namespace snipvault {

// Makes a write to a closed socket fail with an error instead of ending the process. The
// definition is chosen by the build for the platform (Windows has no such signal).
void IgnoreSigPipe();

} // namespace snipvault
