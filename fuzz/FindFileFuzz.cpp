// FindFileRecursive over random trees of folders, files and links (to folders above, beside and
// below, to files, and to nothing) against a plain walk of the documented order written here:
// entries in the order the platform lists them ("." and ".." first), a folder's contents before its
// own name and before the entries after it, folders whose names begin with "." not entered, no
// folder entered twice, letters a-z compared without regard to case.
#include "FuzzCheck.h"

#include "FindFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Names that match each other in some ways and not in others; "\xC3\xA4" and "\xC3\x84" are ä
// and Ä, which differ in case outside a-z.
constexpr const char* Names[] = {"MMDevAPI.dll", "mmdevapi.DLL", "a",   "A",        "b",
                                 ".hidden",      ".a",           "sub", "\xC3\xA4", "\xC3\x84",
                                 "x.y"};
constexpr const char* Wanted[] = {"MMDevAPI.dll", "a",   "b", ".hidden",
                                  "\xC3\xA4",     "sub", ".", "none"};

std::u16string Utf16(const std::string& utf8)
{
    std::u16string wide;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            wide += lead;
            ++i;
        } else { // two-byte sequences only, as in Names
            wide += static_cast<char16_t>((lead & 0x1F) << 6 |
                                          (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            i += 2;
        }
    }
    return wide;
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

class TReferenceWalk {
public:
    TReferenceWalk(std::string wanted, bool recurse) : wanted_(std::move(wanted)), recurse_(recurse)
    {
    }

    std::string Run(const std::string& top)
    {
        Enter(top);
        return Search(top);
    }

private:
    bool Enter(const std::string& folder)
    {
        struct stat status {};
        if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return false;
        return visited_.insert({status.st_dev, status.st_ino}).second;
    }

    // As the platform lists a folder: "." and ".." first, then the other entries in the order
    // the file system gives them.
    static std::vector<std::string> Listing(const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            names = {".", ".."};
            while (const dirent* entry = readdir(dir))
                if (std::string_view(entry->d_name) != "." &&
                    std::string_view(entry->d_name) != "..")
                    names.emplace_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }

    std::string Search(const std::string& folder)
    {
        const std::string dir = folder.back() == '/' ? folder : folder + '/';
        for (const std::string& name : Listing(folder)) {
            if (recurse_ && name[0] != '.' && Enter(dir + name)) {
                std::string found = Search(dir + name);
                if (!found.empty())
                    return found;
            }
            if (SameName(name, wanted_))
                return dir + name;
        }
        return {};
    }

    std::string wanted_;
    bool recurse_;
    std::set<std::pair<dev_t, ino_t>> visited_;
};

// A folder of its own for the run's trees, removed when the run ends.
class TScratch {
public:
    TScratch()
    {
        char pattern[] = "/tmp/findfile-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            fuzzcheck::Fail("no scratch folder");
        path_ = pattern;
    }
    ~TScratch()
    {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;

    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

const fs::path& Scratch()
{
    static const TScratch scratch;
    return scratch.Path();
}

// Builds a tree below `top` from the input: each step adds a folder, a file or a link below a
// folder made before.
void BuildTree(FuzzedDataProvider& input, const fs::path& top)
{
    std::vector<fs::path> folders{top};
    std::vector<fs::path> files;
    const int steps = input.ConsumeIntegralInRange(0, 30);
    for (int i = 0; i < steps; ++i) {
        const fs::path parent =
            folders[input.ConsumeIntegralInRange<std::size_t>(0, folders.size() - 1)];
        const fs::path entry = parent / input.PickValueInArray(Names);
        std::error_code error;
        if (fs::exists(fs::symlink_status(entry, error)))
            continue;
        switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0:
            fs::create_directory(entry, error);
            folders.push_back(entry);
            break;
        case 1:
            std::ofstream(entry).put('x');
            files.push_back(entry);
            break;
        case 2: // to any folder: above (a loop), beside, below or the top itself
            fs::create_directory_symlink(
                folders[input.ConsumeIntegralInRange<std::size_t>(0, folders.size() - 1)], entry,
                error);
            break;
        case 3:
            if (!files.empty())
                fs::create_symlink(
                    files[input.ConsumeIntegralInRange<std::size_t>(0, files.size() - 1)], entry,
                    error);
            break;
        default:
            fs::create_symlink(top / "nowhere", entry, error);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string wanted = input.PickValueInArray(Wanted);
    const bool recurse = input.ConsumeIntegralInRange(0, 7) != 0;
    const bool trailingSlash = input.ConsumeBool();
    const fs::path top = Scratch() / "tree";
    std::error_code error;
    fs::remove_all(top, error);
    fs::create_directory(top);
    BuildTree(input, top);

    const std::string folder = top.string() + (trailingSlash ? "/" : "");
    const std::string expected = TReferenceWalk(wanted, recurse).Run(folder);
    UnicodeString found;
    FindFileRecursive(Utf16(wanted), Utf16(folder), recurse, found);
    fuzzcheck::ExpectEqual(found, Utf16(expected), "search for " + wanted + " below " + folder);
    return 0;
}
