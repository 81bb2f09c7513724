// The run time's base: the live-object registry behind the leak report, reference counting,
// exceptions, and the operating-system version read at start-up.
#include "System.h"

#include "SysUtils.h"
#include "utf.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <typeinfo>
#include <unordered_set>

// ---- Live objects -----------------------------------------------------------------------------

namespace {

// The memory manager's view of the class library's objects: which are alive right now.
class TLiveObjects {
public:
    void Add(const TObject* object)
    {
        std::lock_guard lock(mutex_);
        objects_.insert(object);
    }
    void Remove(const TObject* object)
    {
        std::lock_guard lock(mutex_);
        objects_.erase(object);
    }
    std::map<UnicodeString, std::size_t> CountByClass() const
    {
        std::lock_guard lock(mutex_);
        std::map<UnicodeString, std::size_t> counts;
        for (const TObject* object : objects_)
            ++counts[object->ClassName()];
        return counts;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_set<const TObject*> objects_;
};

TLiveObjects& LiveObjects()
{
    static TLiveObjects registry;
    return registry;
}

std::atomic<bool> reportLeaksOnShutdown{false};

// The class's own name from the name the compiler gives its type, without namespaces or template
// arguments. GCC and Clang give the mangled form ("6TForm1", "N8simaudio9TSimClassE",
// "5TListIiE"), in which each name is its length and its letters; other compilers give the
// declared one ("class ns::TForm1"). Anything else is returned as it stands.
std::string PlainClassName(std::string_view name)
{
    const std::string_view whole = name;
    // A class local to a function: "Z<function>E<name>".
    if (name.starts_with('Z'))
        for (std::size_t e = name.size(); e-- > 1;)
            if (name[e - 1] == 'E' && std::isdigit(static_cast<unsigned char>(name[e]))) {
                name.remove_prefix(e);
                break;
            }
    if (name.starts_with('N'))
        name.remove_prefix(1);
    std::string_view last;
    while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.front()))) {
        std::size_t length = 0;
        while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.front()))) {
            length = length * 10 + static_cast<std::size_t>(name.front() - '0');
            name.remove_prefix(1);
        }
        if (length > name.size())
            return std::string(whole);
        last = name.substr(0, length);
        name.remove_prefix(length);
    }
    if (!last.empty())
        return std::string(last);
    for (const std::string_view keyword : {"class ", "struct "})
        if (name.starts_with(keyword))
            name.remove_prefix(keyword.size());
    name = name.substr(0, name.find('<'));
    if (const auto colon = name.rfind("::"); colon != std::string_view::npos)
        name.remove_prefix(colon + 2);
    return std::string(name);
}

} // namespace

TObject::TObject()
{
    LiveObjects().Add(this);
}

TObject::~TObject()
{
    LiveObjects().Remove(this);
}

UnicodeString TObject::ClassName() const
{
    return utf::ToUtf16(PlainClassName(typeid(*this).name()));
}

ULONG TInterfacedObject::ReleaseImpl()
{
    const ULONG remaining = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0)
        delete this;
    return remaining;
}

// ---- Exceptions -------------------------------------------------------------------------------

Exception::Exception(UnicodeString message)
    : message_(std::move(message)), utf8_(utf::ToUtf8(message_))
{
}

// ---- Version ----------------------------------------------------------------------------------

namespace {

struct TRunTimeVersion {
    std::atomic<DWORD> major{0};
    std::atomic<DWORD> minor{0};

    TRunTimeVersion()
    {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof(info);
        if (GetVersionExW(&info)) {
            major = info.dwMajorVersion;
            minor = info.dwMinorVersion;
        }
    }
};

TRunTimeVersion& RunTimeVersion()
{
    static TRunTimeVersion version;
    return version;
}

} // namespace

DWORD Win32MajorVersion()
{
    return RunTimeVersion().major.load();
}

DWORD Win32MinorVersion()
{
    return RunTimeVersion().minor.load();
}

void SetWin32Version(DWORD major, DWORD minor)
{
    RunTimeVersion().major = major;
    RunTimeVersion().minor = minor;
}

// ---- Leak report ------------------------------------------------------------------------------

void SetReportMemoryLeaksOnShutdown(bool on)
{
    reportLeaksOnShutdown = on;
}

bool ReportMemoryLeaksOnShutdown()
{
    return reportLeaksOnShutdown;
}

UnicodeString LiveObjectReport()
{
    UnicodeString report;
    for (const auto& [name, count] : LiveObjects().CountByClass()) {
        if (!report.empty())
            report += u'\n';
        report += name + u" x " + UIntToStr(count);
    }
    return report;
}

bool ReportMemoryLeaks()
{
    if (!ReportMemoryLeaksOnShutdown())
        return false;
    const UnicodeString live = LiveObjectReport();
    if (live.empty())
        return false;
    const UnicodeString text = u"These objects were still alive when the program ended:\n" + live;
    MessageBoxW(nullptr, AsWide(text), AsWide(u"Objects still alive"), MB_OK | MB_ICONERROR);
    return true;
}

// ---- Error box --------------------------------------------------------------------------------

UnicodeString ApplicationTitle()
{
    WCHAR buffer[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    UnicodeString path(AsUtf16(buffer), std::min<std::size_t>(length, std::size(buffer)));
    if (const auto slash = path.find_last_of(u"\\/"); slash != UnicodeString::npos)
        path.erase(0, slash + 1);
    if (const auto dot = path.rfind(u'.'); dot != UnicodeString::npos && dot > 0)
        path.erase(dot);
    return path;
}

void ShowExceptionBox(const Exception& error)
{
    UnicodeString text = error.Message();
    if (!text.empty() && text.back() > u'.')
        text += u'.';
    MessageBoxW(nullptr, AsWide(text), AsWide(ApplicationTitle()), MB_OK | MB_ICONERROR);
}

void ShowAnyException(const std::exception& error) noexcept
{
    try {
        if (const auto* exception = dynamic_cast<const Exception*>(&error))
            ShowExceptionBox(*exception);
        else
            ShowExceptionBox(Exception(utf::ToUtf16(error.what())));
    } catch (...) {
        // Out of memory while reporting: the box cannot be shown, and nothing else can be done.
    }
}

void ShowCurrentExceptionBox() noexcept
{
    try {
        try {
            throw;
        } catch (const std::exception& error) {
            ShowAnyException(error);
        } catch (...) {
            ShowExceptionBox(Exception(u"Exception of unknown type"));
        }
    } catch (...) {
        // Out of memory while reporting: the box cannot be shown, and nothing else can be done.
    }
}
