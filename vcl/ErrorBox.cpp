#include "ErrorBox.h"

#include "System.h"

namespace vcl::backend {

void ShowAnyException(const std::exception& error) noexcept
{
    try {
        if (const auto* exception = dynamic_cast<const Exception*>(&error))
            ShowExceptionBox(*exception);
        else
            ShowExceptionBox(Exception(Utf8ToUnicode(error.what())));
    } catch (...) {
        // Out of memory while reporting: the box cannot be shown, and nothing else can be done.
    }
}

} // namespace vcl::backend
