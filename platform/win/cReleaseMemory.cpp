#include "platform/cSystemServices.h"

#include <windows.h>

namespace snipvault {

void ReleaseFreeMemory()
{
    // The process heap decommits free blocks on its own; compacting merges them so that large
    // ones can go back.
    HeapCompact(GetProcessHeap(), 0);
}

void PreferLargePages(void*, size_t)
{
    // Large pages need a privilege that user accounts lack.
}

} // namespace snipvault
