// The system's own implementation of a function whose name a seam has taken over in the test
// executables.
#pragma once

#include <windows.h>

namespace standin::seams {

// Loads the module for the rest of the process, so the function stays valid; null when either
// is missing.
template <class Function> Function SystemFunction(const wchar_t* module, const char* name)
{
    const HMODULE library = LoadLibraryW(module);
    if (library == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

} // namespace standin::seams
