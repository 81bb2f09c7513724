// Output of the helper tools: UTF-8 lines with bare LF ends, whatever the console's code page.
#pragma once

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace tools {

// Standard output as bytes: the tools write UTF-8 and LF themselves.
inline void UseBinaryOutput()
{
    _setmode(_fileno(stdout), _O_BINARY);
}

inline void Print(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    utf8 += '\n';
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

} // namespace tools
