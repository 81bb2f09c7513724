#include <objbase.h>

#include <cstdlib>

// The task allocator hands out a distinct block even for size 0, as the platform's does.
LPVOID CoTaskMemAlloc(SIZE_T size) {
    return std::malloc(size != 0 ? size : 1);
}

void CoTaskMemFree(LPVOID block) {
    std::free(block);
}
