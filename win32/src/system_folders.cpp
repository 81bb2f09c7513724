// GetWindowsDirectoryW / GetSystemDirectoryW over the Windows folder beside the program.
#include "system_folders.h"

#include "last_error.h"
#include "module.h"
#include "unicode.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using standin::internal::Fail;

namespace {

std::optional<std::string> ExecutableFolder()
{
    auto path = standin::internal::ExecutablePath();
    if (!path)
        return std::nullopt;
    const auto slash = path->rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    path->resize(slash == 0 ? 1 : slash);
    return path;
}

std::optional<std::string> ResolvedFolder(const std::string& path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                               &std::free);
    struct stat facts {};
    if (!resolved || stat(resolved.get(), &facts) != 0 || !S_ISDIR(facts.st_mode))
        return std::nullopt;
    return std::string(resolved.get());
}

// Both calls hand the folder out by the platform's rule; a folder that could not be found fails.
UINT CopyFolder(const std::optional<std::string>& folder, LPWSTR buffer, UINT size)
{
    if (!folder)
        return Fail(ERROR_PATH_NOT_FOUND, UINT{0});
    return static_cast<UINT>(
        standin::internal::CopyOrMeasure(standin::internal::FromHost(*folder), buffer, size));
}

} // namespace

namespace standin::internal {

std::optional<std::string> WindowsFolder()
{
#ifdef WIN32_STANDIN_WINDOWS_FOLDER
    const auto program = ExecutableFolder();
    if (!program)
        return std::nullopt;
    return ResolvedFolder(*program + "/" + WIN32_STANDIN_WINDOWS_FOLDER);
#else
    return std::nullopt;
#endif
}

std::optional<std::string> SystemFolder()
{
    const auto windows = WindowsFolder();
    if (!windows)
        return std::nullopt;
    return ResolvedFolder(*windows + "/System32");
}

} // namespace standin::internal

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return CopyFolder(standin::internal::WindowsFolder(), buffer, size);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    return CopyFolder(standin::internal::SystemFolder(), buffer, size);
}
