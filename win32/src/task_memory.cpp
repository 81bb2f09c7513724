#include <objbase.h>
#include <standin.h>

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<std::size_t> liveBlocks{0};
}

// The task allocator hands out a distinct block even for size 0, as the platform's does.
LPVOID CoTaskMemAlloc(SIZE_T size)
{
    LPVOID block = std::malloc(size != 0 ? size : 1);
    if (block)
        ++liveBlocks;
    return block;
}

void CoTaskMemFree(LPVOID block)
{
    if (!block)
        return;
    --liveBlocks;
    std::free(block);
}

std::size_t standin::LiveTaskMemoryBlocks()
{
    return liveBlocks.load();
}
