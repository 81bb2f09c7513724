// The start-up search against GNU find and against a minimal readdir walk in the same order, on
// generated trees of 10 k, 100 k and 1 M entries, once with the match as the last entry of the
// walk and once with no match at all. The search runs bare, with the window's message processing
// (as the program runs it), and with the application's messages processed after every entry.
// All runs of one tree are interleaved round by round, so that the machine's load hits them alike.
//
//   search_bench [--entries 10000,100000,1000000] [--rounds 7] [--folder <where the trees go>]
#include "Statistics.h"
#include "FindFile.h"
#include "Forms.h"
#include "SysUtils.h"
#include "utf.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const char* const Wanted = "MMDevAPI.dll";

// ---- Trees ------------------------------------------------------------------------------------

// Folders of 12 files and 3 subfolders, filled breadth first until the tree has `entries`
// entries: about one folder in fifteen entries, as in a system folder.
void MakeTree(const fs::path& root, long entries)
{
    fs::create_directories(root);
    std::vector<fs::path> queue{root};
    long made = 0;
    for (std::size_t next = 0; made < entries; ++next) {
        const fs::path folder = queue[next];
        for (int i = 0; i < 12 && made < entries; ++i, ++made) {
            const int fd = open((folder / ("file" + std::to_string(i) + ".dat")).c_str(),
                                O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0)
                close(fd);
        }
        for (int i = 0; i < 3 && made < entries; ++i, ++made) {
            queue.push_back(folder / ("folder" + std::to_string(i)));
            mkdir(queue.back().c_str(), 0755);
        }
    }
}

std::vector<std::string> ListingOrder(const fs::path& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            names.emplace_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Adds the wanted file as the top folder's last entry in listing order, and so the last entry
// of the whole walk: the listing orders names by a hash, so spellings of the name in other
// letter cases are tried until one lands last.
bool AddMatchLast(const fs::path& root)
{
    const std::string lower = "mmdevapi.dll";
    for (unsigned variant = 0; variant < (1u << 8); ++variant) {
        std::string name = lower;
        for (int bit = 0; bit < 8; ++bit)
            if (variant & (1u << bit))
                name[static_cast<std::size_t>(bit)] =
                    static_cast<char>(name[static_cast<std::size_t>(bit)] - 'a' + 'A');
        const fs::path file = root / name;
        close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        if (ListingOrder(root).back() == name)
            return true;
        unlink(file.c_str());
    }
    return false;
}

// ---- The walks --------------------------------------------------------------------------------

bool SameAsciiName(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

// The floor: opendir and readdir in the order of the search, a folder's contents before its own
// name, nothing else.
bool MinimalWalk(std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_type == DT_DIR && entry->d_name[0] != '.') {
            const std::size_t length = folder.size();
            folder.append("/").append(entry->d_name);
            found = MinimalWalk(folder);
            if (!found)
                folder.resize(length);
        }
        if (!found && SameAsciiName(entry->d_name, Wanted)) {
            folder.append("/").append(entry->d_name);
            found = true;
        }
        if (found)
            break;
    }
    closedir(dir);
    return found;
}

std::string RunMinimalWalk(const fs::path& root)
{
    std::string folder = root.string();
    return MinimalWalk(folder) ? folder : "";
}

std::string RunFind(const fs::path& root)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const std::string top = root.string();
    const char* argv[] = {"find", top.c_str(), "-iname", Wanted, "-print", "-quit", nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, "find", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    if (spawned == 0)
        waitpid(child, nullptr, 0);
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

std::string RunSearch(const fs::path& root, const TProcessMessages& processMessages)
{
    UnicodeString path;
    // The folder's name is the host's, which need not be UTF-8: carried byte for byte.
    FindFileRecursive(utf::ToUtf16(Wanted),
                      utf::ToUtf16(root.native(), utf::Malformed::EscapeBytes), true, path,
                      processMessages);
    return utf::ToUtf8(path, utf::Malformed::EscapeBytes);
}

// ---- Measuring --------------------------------------------------------------------------------

struct TContender {
    const char* name;
    std::function<std::string(const fs::path&)> run;
    std::vector<double> seconds;
};

void Measure(const fs::path& root, const char* what, long entries, int rounds)
{
    TMessagePacer pacer;
    std::vector<TContender> contenders = {
        {"minimal readdir walk", RunMinimalWalk, {}},
        {"search", [](const fs::path& top) { return RunSearch(top, {}); }, {}},
        {"search + window's message processing",
         [&pacer](const fs::path& top) { return RunSearch(top, std::ref(pacer)); },
         {}},
        {"search + ProcessMessages every entry",
         [](const fs::path& top) {
             return RunSearch(top, [] {
                 Application->ProcessMessages();
                 return true;
             });
         },
         {}},
        {"find -iname ... -print -quit", RunFind, {}},
    };
    // One run each to fill the caches and to check that all find the same.
    const std::string expected = contenders.front().run(root);
    for (TContender& contender : contenders) {
        const std::string got = contender.run(root);
        if (got != expected)
            std::fprintf(stderr, "%s found \"%s\", the minimal walk \"%s\"\n", contender.name,
                         got.c_str(), expected.c_str());
    }
    for (int round = 0; round < rounds; ++round)
        for (TContender& contender : contenders) {
            const auto start = Clock::now();
            contender.run(root);
            contender.seconds.push_back(
                std::chrono::duration<double>(Clock::now() - start).count());
        }
    const double floor = Median(contenders.front().seconds);
    std::printf("\n%ld entries, %s (median of %d rounds)\n", entries, what, rounds);
    std::printf("  %-40s %10s %8s\n", "", "ms", "x walk");
    for (const TContender& contender : contenders) {
        const double median = Median(contender.seconds);
        std::printf("  %-40s %10.2f %8.2f\n", contender.name, median * 1000, median / floor);
    }
    std::fflush(stdout);
}

std::vector<long> ParseList(const char* text)
{
    std::vector<long> values;
    for (const char* p = text; *p;) {
        char* end = nullptr;
        values.push_back(std::strtol(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p)
            break;
    }
    return values;
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<long> sizes = {10000, 100000, 1000000};
    int rounds = 7;
    fs::path where = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--entries")
            sizes = ParseList(argv[i + 1]);
        else if (option == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--folder")
            where = argv[i + 1];
    }
    // The window's message processing needs the application object; no window is shown.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    TApplication application(qtArgc, argv);
    application.Initialize();

    for (const long entries : sizes) {
        const fs::path root =
            where / ("search-bench-" + std::to_string(getpid()) + "-" + std::to_string(entries));
        std::printf("\nMaking a tree of %ld entries in %s ...", entries, root.c_str());
        std::fflush(stdout);
        MakeTree(root, entries);
        std::printf(" done\n");
        Measure(root, "no match", entries, rounds);
        if (AddMatchLast(root))
            Measure(root, "the match last", entries, rounds);
        else
            std::printf("no spelling of the name landed last in the top folder\n");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    return 0;
}
