// FindWindowExW over the process's windows, of every thread. Only top-level (null parent) and
// message-only (HWND_MESSAGE) windows exist here, so those are the two lists to search; both are
// in the order the windows were made.
#include "last_error.h"
#include "unicode.h"
#include "window_classes.h"
#include "window_registry.h"

#include <optional>
#include <string>

using standin::internal::Fail;
using standin::internal::WindowRecord;

namespace {

struct WindowQuery {
    bool messageOnly;
    std::optional<ATOM> windowClass;    // none: every class
    std::optional<std::u16string> name; // none: every name; else folded to one letter case

    bool Matches(const WindowRecord& window) const
    {
        return window.messageOnly == messageOnly &&
               (!windowClass || window.classAtom == *windowClass) &&
               (!name || standin::internal::FoldCase(window.name) == *name);
    }
};

} // namespace

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName)
{
    if (parent != nullptr && parent != HWND_MESSAGE)
        return IsWindow(parent) ? nullptr : Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    if (childAfter != nullptr && !IsWindow(childAfter))
        return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    WindowQuery query{parent == HWND_MESSAGE, std::nullopt, std::nullopt};
    if (className != nullptr) {
        const auto windowClass = standin::internal::FindWindowClass(className);
        if (!windowClass)
            return Fail(ERROR_CANNOT_FIND_WND_CLASS, HWND{nullptr});
        query.windowClass = windowClass->atom;
    }
    if (windowName != nullptr)
        query.name = standin::internal::FoldCase(windowName);
    const auto found = standin::internal::FindWindowAfter(
        childAfter, [&](const WindowRecord& window) { return query.Matches(window); });
    return found ? found->handle : nullptr;
}
