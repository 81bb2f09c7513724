// A window's text as the class library's string.
#pragma once

#include "System.h"

#include <windows.h>

namespace vcl::backend {

// The caption of a top-level window, the whole text of an edit control.
UnicodeString WindowText(HWND window);

} // namespace vcl::backend
