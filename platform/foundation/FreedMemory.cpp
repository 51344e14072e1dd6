/*
 * Asks glibc's allocator to return freed heap pages and counts the requests; on other C libraries,
 * only the count changes.
 */
#include "platform/foundation/FreedMemory.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pf {

namespace {
std::atomic<int> g_given{0};
}

void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    ++g_given;
}

int freedMemoryGivenBack() { return g_given.load(); }

}  // namespace pf
