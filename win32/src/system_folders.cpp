// GetWindowsDirectoryW / GetSystemDirectoryW over the Windows folder beside the program.
#include "system_folders.h"

#include "last_error.h"
#include "module.h"
#include "unicode.h"

#include <cstdlib>
#include <memory>
#include <mutex>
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

// A folder found once and kept for the life of the process, as a Windows process's folders are
// fixed: COM asks for the system folder at every request for a class, hundreds of them when a
// window makes a component per device, and finding it takes some twenty system calls. A folder
// not found is looked for again at the next call.
class KeptFolder {
public:
    template <class Find> std::optional<std::string> Get(Find find)
    {
        std::lock_guard lock(mutex_);
        if (!found_)
            found_ = find();
        return found_;
    }

private:
    std::mutex mutex_;
    std::optional<std::string> found_;
};

std::optional<std::string> FindWindowsFolder()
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

} // namespace

namespace standin::internal {

std::optional<std::string> WindowsFolder()
{
    static KeptFolder windows;
    return windows.Get(FindWindowsFolder);
}

std::optional<std::string> SystemFolder()
{
    static KeptFolder system;
    return system.Get([]() -> std::optional<std::string> {
        const auto windows = WindowsFolder();
        if (!windows)
            return std::nullopt;
        return ResolvedFolder(*windows + "/System32");
    });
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
