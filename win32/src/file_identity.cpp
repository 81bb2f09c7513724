// CreateFileW / GetFileInformationByHandle / CloseHandle: opening an existing file or folder to
// learn its identity (volume and file index) and attributes.
#include "file_descriptor.h"
#include "file_facts.h"
#include "handle_table.h"
#include "last_error.h"
#include "unicode.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

using standin::internal::Fail;
using standin::internal::FileDescriptor;

namespace {

class OpenFile final : public standin::internal::KernelObject {
public:
    OpenFile(FileDescriptor fd, bool hidden) : fd_(std::move(fd)), hidden_(hidden) {}
    int Descriptor() const { return fd_.Get(); }
    bool Hidden() const { return hidden_; }

private:
    FileDescriptor fd_;
    const bool hidden_;
};

std::string_view LastComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The platform tells a missing file from a missing folder on the way to it.
DWORD OpenError(const std::string& path, int error)
{
    if (error != ENOENT)
        return standin::internal::ErrorFromErrno(error);
    const auto slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat info {};
    const bool parentIsFolder = stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return parentIsFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Without any access the handle only identifies the file, so O_PATH needs no permission on the
// file itself; read access is checked as the platform would. O_NONBLOCK keeps a FIFO from
// blocking the open.
int OpenFlags(DWORD access)
{
    return access == 0 ? O_PATH | O_CLOEXEC : O_RDONLY | O_NONBLOCK | O_CLOEXEC;
}

} // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*security*/, DWORD creation, DWORD flags,
                   HANDLE /*templ*/)
{
    if (fileName == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    if (creation != OPEN_EXISTING || (access & ~GENERIC_READ) != 0)
        return Fail(ERROR_NOT_SUPPORTED, INVALID_HANDLE_VALUE);
    const std::string path = standin::internal::ToHost(fileName);
    if (path.empty())
        return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    // A handle that only identifies a folder is opened without the separators a path may end in,
    // so as not to mount an automount point, and checked for a folder after.
    const std::string opened =
        access == 0 ? std::string(standin::internal::WithoutTrailingSeparators(path)) : path;
    FileDescriptor fd(open(opened.c_str(), OpenFlags(access)));
    if (!fd.IsOpen())
        return Fail(OpenError(path, errno), INVALID_HANDLE_VALUE);
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0)
        return Fail(standin::internal::ErrorFromErrno(errno), INVALID_HANDLE_VALUE);
    if (opened.size() != path.size() && !S_ISDIR(info.st_mode))
        return Fail(OpenError(path, ENOTDIR), INVALID_HANDLE_VALUE);
    // The platform opens a folder only for callers that say they expect one.
    if (S_ISDIR(info.st_mode) && (flags & FILE_FLAG_BACKUP_SEMANTICS) == 0)
        return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    const bool hidden = standin::internal::IsHiddenName(LastComponent(path));
    return standin::internal::AddHandle(std::make_shared<OpenFile>(std::move(fd), hidden));
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info)
{
    const auto open = standin::internal::FindHandle<OpenFile>(file);
    if (!open)
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    if (info == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    struct stat status {};
    if (fstat(open->Descriptor(), &status) != 0)
        return Fail(standin::internal::ErrorFromErrno(errno), FALSE);
    const auto facts = standin::internal::DescribeFile(&status, nullptr, open->Hidden());
    const auto device = static_cast<ULONGLONG>(status.st_dev);
    const auto index = static_cast<ULONGLONG>(status.st_ino);
    *info = BY_HANDLE_FILE_INFORMATION{};
    info->dwFileAttributes = facts.attributes;
    info->ftCreationTime = facts.creationTime;
    info->ftLastAccessTime = facts.lastAccessTime;
    info->ftLastWriteTime = facts.lastWriteTime;
    info->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
    info->nFileSizeHigh = standin::internal::HighPart(facts.size);
    info->nFileSizeLow = standin::internal::LowPart(facts.size);
    info->nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
    info->nFileIndexHigh = standin::internal::HighPart(index);
    info->nFileIndexLow = standin::internal::LowPart(index);
    return TRUE;
}

// Files are the only objects whose handles CloseHandle takes; a search handle needs FindClose,
// as on the platform.
BOOL CloseHandle(HANDLE handle)
{
    return standin::internal::TakeHandle<OpenFile>(handle) ? TRUE
                                                           : Fail(ERROR_INVALID_HANDLE, FALSE);
}
