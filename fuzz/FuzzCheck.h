// What the fuzz targets share: a failed check prints what differed and stops the run, so that
// libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzcheck {

inline std::string Printable(std::u16string_view text)
{
    std::string out;
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escape[12];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out;
}

[[noreturn]] inline void Fail(const std::string& what)
{
    std::fprintf(stderr, "check failed: %s\n", what.c_str());
    std::abort();
}

inline void ExpectEqual(std::u16string_view actual, std::u16string_view expected,
                        const std::string& context)
{
    if (actual != expected)
        Fail(context + ": got \"" + Printable(actual) + "\", expected \"" + Printable(expected) +
             "\"");
}

} // namespace fuzzcheck
