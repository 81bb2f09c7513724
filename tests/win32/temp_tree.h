// A temporary folder tree on the real file system, removed with the object.
#pragma once

#include <utf.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace win32_test {

// The stand-in's path for a host path: the stand-in's own mapping of the host's names.
inline std::u16string Wide(const std::filesystem::path& path)
{
    // Works on the path's native bytes, so names that are not well-formed text still go through
    // the EscapeBytes handling.
    return utf::ToUtf16(path.native(), utf::Malformed::EscapeBytes);
}

class TempTree {
public:
    TempTree()
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string. If it
        // fails, root_ stays empty and the destructor removes nothing.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "win32-standin-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            root_ = pattern;
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    ~TempTree()
    {
        if (root_.empty())
            return;
        std::error_code ignored;
        // Tests may take permissions away. Each folder is visited before its contents, so
        // restoring access here lets the walk and the removal go on. Links are skipped because
        // chmod would follow them and change the target.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored))
            if (!entry.is_symlink())
                chmod(entry.path().c_str(), 0700);
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const
    {
        return root_ / relative;
    }

    void File(const std::filesystem::path& relative, const std::string& content = "") const
    {
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }
    void Folder(const std::filesystem::path& relative) const
    {
        std::filesystem::create_directories(root_ / relative);
    }
    // The target is stored as given and need not exist; a relative one resolves from the link's
    // own folder.
    void Link(const std::filesystem::path& relative, const std::filesystem::path& target) const
    {
        std::filesystem::create_symlink(target, root_ / relative);
    }

private:
    std::filesystem::path root_;
};

} // namespace win32_test
