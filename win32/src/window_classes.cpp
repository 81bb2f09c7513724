// RegisterClassW / UnregisterClassW. Class names compare without regard to letter case, as the
// platform's do; the instance handle is not part of a class's identity here, since the program
// is the only module.
#include "window_classes.h"

#include "last_error.h"
#include "unicode.h"
#include "window_registry.h"

#include <mutex>
#include <string>
#include <unordered_map>

using standin::internal::Fail;
using standin::internal::WindowClass;

namespace {

std::u16string ClassKey(LPCWSTR name)
{
    std::u16string key(standin::internal::WideView(name));
    for (char16_t& c : key)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return key;
}

class ClassTable {
public:
    // 0, with the reason as the last error, when the name is taken or the atoms are used up.
    ATOM Add(std::u16string key, WNDPROC procedure)
    {
        std::lock_guard lock(mutex_);
        if (classes_.contains(key))
            return Fail(ERROR_CLASS_ALREADY_EXISTS, ATOM{0});
        if (nextAtom_ == 0)
            return Fail(ERROR_NOT_ENOUGH_MEMORY, ATOM{0});
        const ATOM atom = nextAtom_++;
        classes_.emplace(std::move(key), WindowClass{atom, procedure});
        return atom;
    }

    std::optional<WindowClass> Find(const std::u16string& key)
    {
        std::lock_guard lock(mutex_);
        const auto found = classes_.find(key);
        return found == classes_.end() ? std::nullopt : std::optional(found->second);
    }

    void Remove(const std::u16string& key)
    {
        std::lock_guard lock(mutex_);
        classes_.erase(key);
    }

private:
    std::mutex mutex_;
    // Class atoms live in the range 0xC000..0xFFFF; the counter wraps to 0 when it is spent.
    ATOM nextAtom_ = 0xC000;
    std::unordered_map<std::u16string, WindowClass> classes_;
};

ClassTable& Classes()
{
    static ClassTable table;
    return table;
}

} // namespace

namespace standin::internal {

std::optional<WindowClass> FindWindowClass(LPCWSTR name)
{
    if (name == nullptr)
        return std::nullopt;
    return Classes().Find(ClassKey(name));
}

} // namespace standin::internal

ATOM RegisterClassW(const WNDCLASSW* wc)
{
    if (wc == nullptr || wc->lpszClassName == nullptr || *wc->lpszClassName == u'\0' ||
        wc->lpfnWndProc == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, ATOM{0});
    return Classes().Add(ClassKey(wc->lpszClassName), wc->lpfnWndProc);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE /*instance*/)
{
    const auto windowClass = standin::internal::FindWindowClass(className);
    if (!windowClass)
        return Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
    if (standin::internal::CountWindowsOfClass(windowClass->atom) != 0)
        return Fail(ERROR_CLASS_HAS_WINDOWS, FALSE);
    Classes().Remove(ClassKey(className));
    return TRUE;
}
