// MessageBoxW for the test executables: the installed handler answers, else the system's box.
//
// The whole Windows build declares the user32 functions without dllimport (_USER32_), so the
// core's MessageBoxW is an ordinary symbol: AudioDiag.exe takes it from the import library,
// while in a test executable this object file defines it, which leaves the import library
// nothing to resolve.
#include "SystemFunction.h"

#include <MessageBoxHost.h>
#include <standin.h>

#include <mutex>
#include <string_view>
#include <utility>

namespace {

std::u16string_view Utf16View(LPCWSTR text)
{
    return text ? std::u16string_view(reinterpret_cast<const char16_t*>(text))
                : std::u16string_view();
}

int ShowSystemBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
    static const auto systemBox =
        standin::seams::SystemFunction<MessageBoxFunction>(L"user32.dll", "MessageBoxW");
    return systemBox ? systemBox(owner, text, caption, type) : 0;
}

} // namespace

namespace standin {

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return standin::internal::MessageBoxHandlerSlot().Replace(std::move(handler));
}

} // namespace standin

// The handler is called without the lock held: a modal box runs a message loop of its own, and
// what it dispatches may show another box. A box without a caption is captioned "Error", as the
// system's is.
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    if (const auto handler = standin::internal::MessageBoxHandlerSlot().Current())
        return handler(owner, Utf16View(text), caption ? Utf16View(caption) : u"Error", type);
    return ShowSystemBox(owner, text, caption, type);
}
