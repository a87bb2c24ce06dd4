#pragma once

#include <QString>

namespace snipvault {

class TPlatform;

// Keeps the program to one running copy per user session. Class-level operations only: the
// mark that this copy is running lives in the platform layer until the process ends.
class TInstanceChecker {
public:
    TInstanceChecker() = delete;

    // True when no other copy runs (this copy is now marked as running); false when one does.
    static bool RegisterInstance(TPlatform& pPlatform, const QString& pSemaphoreName);
    // Asks the running copy whose main window is titled pCaption to show itself in front.
    static void BringToFront(TPlatform& pPlatform, const QString& pCaption);
};

} // namespace snipvault
