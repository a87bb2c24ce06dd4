#include "platform/cSystemServices.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace snipvault {

void ReleaseFreeMemory()
{
#ifdef __GLIBC__
    // Every arena, not only the calling thread's: records freed on a worker came from its arena.
    malloc_trim(0);
#endif
}

void ReturnLargeBlocksOnFree()
{
#ifdef __GLIBC__
    // A fixed threshold also stops glibc from raising it. 4 MiB keeps the filter's per-keystroke
    // vectors (up to 1 MiB at 100,000 clips) in the heap, where their pages stay mapped; the
    // blocks the size of a big catalogue's texts or reply, made once per refresh, go above it.
    constexpr int kLargeBlockBytes = 4 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

void PreferLargePages(void* pData, size_t pBytes)
{
#ifdef MADV_HUGEPAGE
    // The advice takes whole pages: those inside the block.
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(pData) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(pData) + pBytes) & ~(page - 1);
    if (to > from) {
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
#else
    (void)pData;
    (void)pBytes;
#endif
}

} // namespace snipvault
