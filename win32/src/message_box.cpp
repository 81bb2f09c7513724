// MessageBoxW, shown by whatever the host installed with standin::SetMessageBoxHandler.
#include "unicode.h"

#include <standin.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

class MessageBoxHost {
public:
    standin::MessageBoxHandler Replace(standin::MessageBoxHandler handler)
    {
        std::lock_guard lock(mutex_);
        std::swap(handler_, handler);
        return handler;
    }

    standin::MessageBoxHandler Current()
    {
        std::lock_guard lock(mutex_);
        return handler_;
    }

private:
    std::mutex mutex_;
    standin::MessageBoxHandler handler_;
};

MessageBoxHost& Host()
{
    static MessageBoxHost host;
    return host;
}

int WriteToStandardError(std::u16string_view text, std::u16string_view caption)
{
    const std::string line = standin::internal::Utf16ToUtf8(caption) + ": " +
                             standin::internal::Utf16ToUtf8(text) + "\n";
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
    if (const auto handler = Host().Current())
        return handler(owner, textView, captionView, type);
    return WriteToStandardError(textView, captionView);
}

namespace standin {

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return Host().Replace(std::move(handler));
}

} // namespace standin
