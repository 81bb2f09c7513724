// The lines of a multi-line edit control's text, whose line ends are CR LF.
#pragma once

#include "System.h"

#include <vector>

namespace vcl::backend {

// Every line ends in CR LF, as the class library writes them; a last line that the user typed
// without one counts all the same. An empty text has no line.
std::vector<UnicodeString> SplitLines(const UnicodeString& text);
UnicodeString JoinLines(const std::vector<UnicodeString>& lines);

} // namespace vcl::backend
