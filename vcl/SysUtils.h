// Number and text routines of the run time.
#pragma once

#include "System.h"

#include <cstdint>

// The separator between folder names on this platform: '\' on Windows, '/' elsewhere.
#ifdef _WIN32
inline constexpr char16_t PathDelim = u'\\';
#else
inline constexpr char16_t PathDelim = u'/';
#endif

UnicodeString IntToStr(std::int64_t value);
UnicodeString UIntToStr(std::uint64_t value);

struct TFormatSettings {
    char16_t DecimalSeparator = u'.';
};

// The user's settings as the run time read them at start-up (on Windows the regional settings,
// elsewhere the C locale of the environment).
const TFormatSettings& FormatSettings();

// Formats with a picture such as "#", "0", "#.0" or "0.00": '0' is a digit that is always
// written, '#' one written only when significant, '.' the decimal separator. The value is
// rounded half away from zero, decided on its first 18 significant decimal digits. A value
// that rounds to zero under "#" gives the empty text.
UnicodeString FormatFloat(std::u16string_view format, double value);
UnicodeString FormatFloat(std::u16string_view format, double value,
                          const TFormatSettings& settings);
