#include "WindowText.h"

namespace vcl::backend {

UnicodeString WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return {};
    // The length may be an overestimate; what was copied counts.
    UnicodeString text(static_cast<std::size_t>(length) + 1, u'\0');
    const int copied = GetWindowTextW(window, AsWide(text.data()), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

} // namespace vcl::backend
