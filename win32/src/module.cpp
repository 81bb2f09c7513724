#include "module.h"

#include "last_error.h"
#include "unicode.h"

#include <cerrno>
#include <string>
#include <unistd.h>

using standin::internal::Fail;

namespace {

// The executable is the only module; its instance handle is a fixed value that is never null,
// like the image base a Windows program gets.
const HMODULE programModule = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x400000));

bool IsProgramModule(HMODULE module)
{
    return module == nullptr || module == programModule;
}

// The platform's truncation rule: a name that does not fit is cut to size - 1 units, still
// terminated, and the full size is returned with ERROR_INSUFFICIENT_BUFFER.
DWORD CopyTruncated(std::u16string_view text, LPWSTR buffer, DWORD size)
{
    if (size == 0)
        return Fail(ERROR_INSUFFICIENT_BUFFER, DWORD{0});
    if (text.size() < size) {
        standin::internal::CopyWithNul(text, buffer);
        return static_cast<DWORD>(text.size());
    }
    standin::internal::CopyWithNul(text.substr(0, size - 1), buffer);
    return Fail(ERROR_INSUFFICIENT_BUFFER, size);
}

} // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    if (moduleName != nullptr)
        return Fail(ERROR_MOD_NOT_FOUND, HMODULE{nullptr});
    return programModule;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    if (!IsProgramModule(module))
        return Fail(ERROR_MOD_NOT_FOUND, DWORD{0});
    if (fileName == nullptr && size != 0)
        return Fail(ERROR_INVALID_PARAMETER, DWORD{0});
    const auto path = standin::internal::ExecutablePath();
    if (!path)
        return Fail(standin::internal::ErrorFromErrno(errno), DWORD{0});
    return CopyTruncated(standin::internal::FromHost(*path), fileName, size);
}

namespace standin::internal {

// readlink gives no length up front; grow the buffer until the link fits.
std::optional<std::string> ExecutablePath()
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace standin::internal
