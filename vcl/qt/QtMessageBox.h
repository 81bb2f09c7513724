// Win32 message boxes shown as Qt message boxes.
#pragma once

#include <windows.h>

#include <string_view>

namespace vcl::backend {

// Modal on the calling (GUI) thread: caption, text, the icon that the type's icon bits name and
// the buttons of its button bits (OK, or OK and Cancel). Qt's nested loop keeps dispatching
// posted messages while the box is open. Returns IDOK or IDCANCEL.
int ShowQtMessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type);

} // namespace vcl::backend
