// A temporary folder tree on the real file system, removed with the object.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace win32_test {

// The stand-in's paths are UTF-16; the test trees use ASCII and UTF-8 names built from u8
// literals.
inline std::u16string Wide(const std::filesystem::path& path)
{
    const std::u8string utf8 = path.u8string();
    std::u16string wide;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (code >= 0x10000) {
            wide.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
    }
    return wide;
}

class TempTree {
public:
    TempTree()
    {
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
    void Link(const std::filesystem::path& relative, const std::filesystem::path& target) const
    {
        std::filesystem::create_symlink(target, root_ / relative);
    }

private:
    std::filesystem::path root_;
};

} // namespace win32_test
