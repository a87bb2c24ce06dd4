#include "platform/cSystemServices.h"

#include <windows.h>

namespace snipvault {

void ReleaseFreeMemory()
{
    // The process heap decommits free blocks on its own; compacting merges them so that large
    // ones can go back.
    HeapCompact(GetProcessHeap(), 0);
}

void ReturnLargeBlocksOnFree()
{
    // Nothing to set: the process heap takes large blocks (about half a MiB and more) straight
    // from the system and gives them back when they are freed.
}

void PreferLargePages(void*, size_t)
{
    // Large pages need a privilege that user accounts lack.
}

} // namespace snipvault
