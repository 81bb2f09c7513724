// MessageBoxW, shown by whatever the host installed with standin::SetMessageBoxHandler.
#include "unicode.h"

#include <MessageBoxHost.h>
#include <standin.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

int WriteToStandardError(std::u16string_view text, std::u16string_view caption)
{
    const std::string line =
        standin::internal::ToHost(caption) + ": " + standin::internal::ToHost(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return IDOK;
}

} // namespace

// The handler is called without the lock held: a modal box runs a message loop of its own, and
// what it dispatches may show another box.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    const std::u16string_view textView = standin::internal::WideView(text);
    // The platform's caption for a box that names none.
    const std::u16string_view captionView =
        caption != nullptr ? std::u16string_view(caption) : std::u16string_view(u"Error");
    if (const auto handler = standin::internal::MessageBoxHandlerSlot().Current())
        return handler(owner, textView, captionView, type);
    return WriteToStandardError(textView, captionView);
}

namespace standin {

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return standin::internal::MessageBoxHandlerSlot().Replace(std::move(handler));
}

} // namespace standin
