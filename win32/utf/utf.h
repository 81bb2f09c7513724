// UTF-8 <-> UTF-16: the system's one converter, for the code above the platform and for the Linux
// stand-in below it. Strings are UTF-16 throughout the system; UTF-8 is what the host, the sound
// server and the C++ library hand over or expect.
#pragma once

#include <string>
#include <string_view>

namespace utf {

// What becomes of input that has no form in the other encoding: ill-formed UTF-8, and UTF-16
// with a surrogate that is not part of a pair.
enum class Malformed {
    // For text. Each maximal subpart of an ill-formed UTF-8 sequence (the longest run of bytes
    // that starts some well-formed sequence but does not finish it, or else a single byte)
    // becomes one U+FFFD, as Unicode and WHATWG recommend, and each lone surrogate becomes U+FFFD
    // in UTF-8. Either way the output is well formed.
    Replace,
    // For the host's names, which are bytes that need not be UTF-8. Each byte of ill-formed UTF-8
    // becomes the lone low surrogate U+DC80..U+DCFF, which well-formed UTF-8 never gives, and turns
    // back into that byte: any byte string comes back unchanged, so a name listed by the host
    // names the same file when it is handed back. Lone surrogates outside that range become
    // U+FFFD in UTF-8.
    EscapeBytes,
};

std::u16string ToUtf16(std::string_view utf8, Malformed malformed = Malformed::Replace);
std::string ToUtf8(std::u16string_view utf16, Malformed malformed = Malformed::Replace);

} // namespace utf
