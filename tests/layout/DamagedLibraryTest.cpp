// With any of the cases below where the endpoint library belongs, the window's start-up ends in
// its error box and the program in a clean exit: the loader refuses what it cannot load, without
// blocking or crashing, with the code Windows gives, says why on standard error once and does not
// try again. It checks what the dynamic loader reads before any of the library's code runs: the
// file's kind, its ELF and program headers, that its segments lie inside the file, and that its
// dynamic section and the tables its entries point at lie inside what it loads. What those tables
// hold (symbols, relocations, hash chains) is not checked: a library damaged there can still
// crash the dynamic loader. Each case runs the start-up in a process of its own, from a layout of
// its own.
#include "SpawnProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

// Named: the unity builds compile this with the other layout tests, whose helpers share names.
namespace damaged_library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The endpoint library as built, changed at one place of its ELF header.
std::string PatchedLibrary(std::size_t offset, const void* bytes, std::size_t size)
{
    std::string library = ReadFile(BUILT_ENDPOINT_LIBRARY);
    if (library.size() < sizeof(Elf64_Ehdr))
        throw std::runtime_error("the built library is too short");
    std::memcpy(library.data() + offset, bytes, size);
    return library;
}

std::string LibraryOfAnotherMachine()
{
    std::uint16_t machine = 0;
    std::memcpy(&machine, ReadFile(BUILT_ENDPOINT_LIBRARY).data() + offsetof(Elf64_Ehdr, e_machine),
                sizeof machine);
    const std::uint16_t other = machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
    return PatchedLibrary(offsetof(Elf64_Ehdr, e_machine), &other, sizeof other);
}

std::string LibraryOfAnotherClass()
{
    const unsigned char otherClass = ELFCLASS32;
    return PatchedLibrary(EI_CLASS, &otherClass, 1);
}

// An ELF file of another kind than a shared object (a relocatable object, an executable):
// the library as built, of another type.
std::string LibraryOfType(std::uint16_t type)
{
    return PatchedLibrary(offsetof(Elf64_Ehdr, e_type), &type, sizeof type);
}

// The program headers of a 64-bit ELF file, and where each lies in it.
std::vector<std::pair<std::size_t, Elf64_Phdr>> ProgramHeaders(const std::string& library)
{
    Elf64_Ehdr header{};
    std::memcpy(&header, library.data(), sizeof header);
    std::vector<std::pair<std::size_t, Elf64_Phdr>> segments;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        const std::size_t at = header.e_phoff + i * sizeof(Elf64_Phdr);
        if (at + sizeof(Elf64_Phdr) > library.size())
            throw std::runtime_error("the built library's program headers are not as expected");
        Elf64_Phdr segment{};
        std::memcpy(&segment, library.data() + at, sizeof segment);
        segments.emplace_back(at, segment);
    }
    return segments;
}

// The library as built, one byte short of where its last segment ends: every segment starts
// inside the file, and the last one does not end there.
std::string LibraryCutInsideItsLastSegment()
{
    const std::string library = ReadFile(BUILT_ENDPOINT_LIBRARY);
    std::uint64_t end = 0;
    for (const auto& [at, segment] : ProgramHeaders(library))
        end = std::max<std::uint64_t>(end, segment.p_offset + segment.p_filesz);
    if (end == 0 || end > library.size())
        throw std::runtime_error("the built library's segments are not as expected");
    return library.substr(0, end - 1);
}

// The library as built, with its dynamic segment's program header changed by `change`.
std::string WithDynamicSegment(const std::function<void(Elf64_Phdr&)>& change)
{
    std::string library = ReadFile(BUILT_ENDPOINT_LIBRARY);
    for (auto [at, segment] : ProgramHeaders(library)) {
        if (segment.p_type == PT_DYNAMIC) {
            change(segment);
            std::memcpy(library.data() + at, &segment, sizeof segment);
            return library;
        }
    }
    throw std::runtime_error("the built library has no dynamic segment");
}

// The library as built, with the entries of its dynamic section changed by `change`.
std::string WithDynamicEntries(const std::function<void(std::vector<Elf64_Dyn>&)>& change)
{
    std::string library = ReadFile(BUILT_ENDPOINT_LIBRARY);
    for (const auto& [at, segment] : ProgramHeaders(library)) {
        if (segment.p_type != PT_DYNAMIC)
            continue;
        if (segment.p_offset + segment.p_filesz > library.size())
            throw std::runtime_error("the built library's dynamic section is not as expected");
        std::vector<Elf64_Dyn> entries(segment.p_filesz / sizeof(Elf64_Dyn));
        std::memcpy(entries.data(), library.data() + segment.p_offset,
                    entries.size() * sizeof(Elf64_Dyn));
        change(entries);
        std::memcpy(library.data() + segment.p_offset, entries.data(),
                    entries.size() * sizeof(Elf64_Dyn));
        return library;
    }
    throw std::runtime_error("the built library has no dynamic segment");
}

// Every DT_NULL entry made another: the entries run on past the section's end.
void WithoutItsEnd(std::vector<Elf64_Dyn>& entries)
{
    for (Elf64_Dyn& entry : entries)
        if (entry.d_tag == DT_NULL)
            entry = Elf64_Dyn{DT_DEBUG, {0}};
}

void WithTheStringTableElsewhere(std::vector<Elf64_Dyn>& entries)
{
    for (Elf64_Dyn& entry : entries)
        if (entry.d_tag == DT_STRTAB)
            entry.d_un.d_ptr = 0x7fff00000000;
}

void WithANameOutsideTheStringTable(std::vector<Elf64_Dyn>& entries)
{
    for (Elf64_Dyn& entry : entries)
        if (entry.d_tag == DT_NEEDED)
            entry.d_un.d_val = 0x7fff0000;
}

// The start of a Windows library: the DOS stub's header and an x86-64 PE header.
std::string WindowsLibrary()
{
    std::string pe(1024, '\0');
    pe.replace(0, 2, "MZ");
    pe[0x3c] = 0x40;
    pe.replace(0x40, 4, std::string("PE\0\0", 4));
    pe[0x44] = 0x64;
    pe[0x45] = static_cast<char>(0x86);
    return pe;
}

// A program's layout of the test's own: a copy of the probe as the program, and its Windows
// folder, whose System32 holds what the case puts there.
class CaseLayout {
public:
    CaseLayout()
    {
        fs::create_directories(LOADER_CASES_FOLDER);
        std::string pattern = (fs::path(LOADER_CASES_FOLDER) / "case-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder in " LOADER_CASES_FOLDER);
        root_ = pattern;
        fs::create_directories(root_ / "bin");
        fs::create_directories(System32());
        // A link to the probe would make the program's own place the probe's.
        std::error_code linked;
        fs::create_hard_link(LOADER_PROBE, Program(), linked);
        if (linked)
            fs::copy_file(LOADER_PROBE, Program());
    }
    CaseLayout(const CaseLayout&) = delete;
    CaseLayout& operator=(const CaseLayout&) = delete;
    ~CaseLayout()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path Program() const { return root_ / "bin" / "AudioDiag"; }
    fs::path System32() const
    {
        return (root_ / "bin" / WINDOWS_FROM_PROGRAM / "System32").lexically_normal();
    }
    fs::path Library() const { return System32() / "MMDevAPI.dll"; }
    fs::path Root() const { return root_; }

private:
    fs::path root_;
};

struct Ended {
    std::optional<int> status; // none: it had not ended when it was stopped
    std::string output;
    std::string errors;
};

// Runs the program of the layout on a server that is not there, in modern mode and on Qt's
// offscreen platform, with nothing naming its Windows folder; stops it if it has not ended
// within a bound far above what it takes. `startedBy` comes before the program on its command
// line.
Ended RunProgram(const CaseLayout& layout, std::vector<std::string> startedBy = {})
{
    const fs::path output = layout.Root() / "output.txt";
    const fs::path errors = layout.Root() / "errors.txt";
    startedBy.push_back(layout.Program().string());
    const pid_t pid = pulse_test::SpawnProcess(
        startedBy,
        {"QT_QPA_PLATFORM=offscreen", "WIN32_STANDIN_VERSION=6.1",
         "PULSE_SERVER=unix:/nonexistent/audiodiag/native", "Windir", "WINDIR", "SystemRoot"},
        output.string(), errors.string());
    Ended ended;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended.status = status;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    ended.output = ReadFile(output);
    ended.errors = ReadFile(errors);
    return ended;
}

std::vector<std::string> LinesStarting(const std::string& text, const std::string& start)
{
    std::vector<std::string> found;
    for (const std::string& line : LinesOf(text))
        if (line.rfind(start, 0) == 0)
            found.push_back(line);
    return found;
}

std::vector<std::string> LinesNaming(const std::string& text, const std::string& name)
{
    std::vector<std::string> found;
    for (const std::string& line : LinesOf(text))
        if (line.find(name) != std::string::npos)
            found.push_back(line);
    return found;
}

std::string Hex(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "%#010x", static_cast<unsigned>(result));
    return text;
}

struct Case {
    const char* name;
    std::function<void(const fs::path& library)> lay; // puts the case where the library belongs
    HRESULT expected;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

constexpr HRESULT kBadFormat = HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
// AUDCLNT_E_SERVICE_NOT_RUNNING: the library loaded and found no server.
constexpr HRESULT kNoServer = static_cast<HRESULT>(0x88890010u);

const Case kCases[] = {
    {"Fifo", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, kBadFormat},
    {"TruncatedCopy",
     [](const fs::path& at) { WriteFile(at, ReadFile(BUILT_ENDPOINT_LIBRARY).substr(0, 3000)); },
     kBadFormat},
    {"CutInsideItsLastSegment",
     [](const fs::path& at) { WriteFile(at, LibraryCutInsideItsLastSegment()); }, kBadFormat},
    {"RelocatableObject", [](const fs::path& at) { WriteFile(at, LibraryOfType(ET_REL)); },
     kBadFormat},
    {"Executable", [](const fs::path& at) { WriteFile(at, LibraryOfType(ET_EXEC)); }, kBadFormat},
    {"DynamicSectionOutsideWhatItLoads",
     [](const fs::path& at) {
         WriteFile(at, WithDynamicSegment([](Elf64_Phdr& dynamic) { dynamic.p_vaddr += 1 << 30; }));
     },
     kBadFormat},
    {"DynamicSectionWithoutItsEnd",
     [](const fs::path& at) { WriteFile(at, WithDynamicEntries(WithoutItsEnd)); }, kBadFormat},
    {"DynamicSectionPointingOutsideWhatItLoads",
     [](const fs::path& at) { WriteFile(at, WithDynamicEntries(WithTheStringTableElsewhere)); },
     kBadFormat},
    {"DynamicSectionNamingOutsideItsStringTable",
     [](const fs::path& at) { WriteFile(at, WithDynamicEntries(WithANameOutsideTheStringTable)); },
     kBadFormat},
    {"TextFile", [](const fs::path& at) { WriteFile(at, "This is not a library.\n"); }, kBadFormat},
    {"WindowsLibrary", [](const fs::path& at) { WriteFile(at, WindowsLibrary()); }, kBadFormat},
    {"ElfOfAnotherMachine", [](const fs::path& at) { WriteFile(at, LibraryOfAnotherMachine()); },
     kBadFormat},
    {"ElfOfAnotherClass", [](const fs::path& at) { WriteFile(at, LibraryOfAnotherClass()); },
     kBadFormat},
    {"EmptyFile", [](const fs::path& at) { WriteFile(at, ""); }, kBadFormat},
    {"LinkToADevice", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }, kBadFormat},
    {"Folder", [](const fs::path& at) { fs::create_directory(at); },
     HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
    {"LinkToItself", [](const fs::path& at) { fs::create_symlink(at.filename(), at); },
     HRESULT_FROM_WIN32(ERROR_CANT_RESOLVE_FILENAME)},
    {"Missing", [](const fs::path&) {}, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
    {"LibraryWithoutEntryPoint",
     [](const fs::path& at) { fs::copy_file(LIBRARY_WITHOUT_ENTRY_POINT, at); }, CO_E_ERRORINDLL},
};

class DamagedLibraryTest : public testing::TestWithParam<Case> {};

TEST_P(DamagedLibraryTest, EndsInTheErrorBoxAndACleanExit)
{
    const CaseLayout layout;
    GetParam().lay(layout.Library());
    const Ended ended = RunProgram(layout);
    const std::string told = "\n" + ended.output + ended.errors;

    ASSERT_TRUE(ended.status) << "still running after a minute" << told;
    ASSERT_TRUE(WIFEXITED(*ended.status)) << "ended by signal " << WTERMSIG(*ended.status) << told;
    EXPECT_EQ(WEXITSTATUS(*ended.status), 0) << told;
    EXPECT_EQ(LinesStarting(ended.output, "box: "),
              std::vector<std::string>{
                  "box: 0x10 AudioDiag: Error : Unable to instantiate device enumerator."})
        << told;
    const std::string expected = "request: " + Hex(GetParam().expected);
    EXPECT_EQ(LinesStarting(ended.output, "request: "),
              (std::vector<std::string>{expected, expected}))
        << told;
    const std::vector<std::string> complaints = LinesNaming(ended.errors, "MMDevAPI.dll");
    ASSERT_EQ(complaints.size(), 1u) << "told once, not at every request" << told;
    EXPECT_EQ(complaints[0].rfind(layout.Library().string() + " cannot be loaded: ", 0), 0u)
        << told;
}

INSTANTIATE_TEST_SUITE_P(WhereTheLibraryBelongs, DamagedLibraryTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The start-up loaded the library and found no server: two requests answered so, the report
// naming the library, and nothing said about it on standard error.
void ExpectLoadedWithoutAServer(const CaseLayout& layout, const Ended& ended)
{
    const std::string told = "\n" + ended.output + ended.errors;
    ASSERT_TRUE(ended.status) << "still running after a minute" << told;
    ASSERT_TRUE(WIFEXITED(*ended.status)) << "ended by signal " << WTERMSIG(*ended.status) << told;
    EXPECT_EQ(WEXITSTATUS(*ended.status), 0) << told;
    EXPECT_EQ(
        LinesStarting(ended.output, "request: "),
        (std::vector<std::string>{"request: " + Hex(kNoServer), "request: " + Hex(kNoServer)}))
        << told;
    EXPECT_EQ(
        LinesStarting(ended.output, "report: "),
        std::vector<std::string>{"report: MMDevAPI: " + fs::canonical(layout.Library()).string()})
        << told;
    EXPECT_TRUE(LinesNaming(ended.errors, "MMDevAPI.dll").empty()) << told;
}

// The same layout with the library itself in place: it is loaded through the checked file and
// finds its own dependencies, and answers that no server is there.
TEST(DamagedLibraryControlTest, TheLibraryItselfLoadsAndAnswersForTheServer)
{
    const CaseLayout layout;
    fs::copy_file(BUILT_ENDPOINT_LIBRARY, layout.Library());
    ExpectLoadedWithoutAServer(layout, RunProgram(layout));
}

// The program in a PID namespace of its own, under the /proc of the namespace around it (itself
// made by the test, so that whatever the program's own number names there is the test's): the
// library is loaded under the name this /proc gives the open file, not one made of getpid().
TEST(DamagedLibraryControlTest, TheLibraryLoadsUnderTheProcOfAnotherPidNamespace)
{
    const std::vector<std::string> namespaces = {"unshare", "--pid", "--fork", "--mount-proc",
                                                 "unshare", "--pid", "--fork"};
    const CaseLayout layout;
    std::vector<std::string> trial = namespaces;
    trial.push_back("true");
    const pid_t tried = pulse_test::SpawnProcess(trial, {}, (layout.Root() / "trial.txt").string());
    int status = 0;
    if (waitpid(tried, &status, 0) != tried || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "no PID namespaces here: they take root";
    fs::copy_file(BUILT_ENDPOINT_LIBRARY, layout.Library());
    ExpectLoadedWithoutAServer(layout, RunProgram(layout, namespaces));
}

} // namespace
} // namespace damaged_library
