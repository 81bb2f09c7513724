// The run time's base: UTF-16 strings, the object root with the leak report, reference-counted
// objects, exceptions, and what the run time reads once at start-up.
#pragma once

#include <windows.h>

#include <atomic>
#include <exception>
#include <string>
#include <string_view>

// UTF-16, as the platform's; utf::ToUtf16 and utf::ToUtf8 convert from and to UTF-8.
using UnicodeString = std::u16string;

// The platform's wide strings are UTF-16 in both builds, but on Windows their character type is
// wchar_t: these views convert at the API edge without copying.
static_assert(sizeof(WCHAR) == sizeof(char16_t), "the platform's wide characters are UTF-16");
inline LPCWSTR AsWide(const char16_t* text)
{
    return reinterpret_cast<LPCWSTR>(text);
}
inline LPCWSTR AsWide(const UnicodeString& text)
{
    return AsWide(text.c_str());
}
inline LPWSTR AsWide(char16_t* text)
{
    return reinterpret_cast<LPWSTR>(text);
}
inline const char16_t* AsUtf16(LPCWSTR text)
{
    return reinterpret_cast<const char16_t*>(text);
}

// Root of the class library's objects. Every live instance is known to the run time, so that
// the leak report can list what was not freed.
class TObject {
public:
    TObject();
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject();

    // The class name as the program spells it, without namespaces.
    UnicodeString ClassName() const;
};

// Base of reference-counted objects: the count starts at 0, changes atomically on any thread,
// and the object deletes itself when the last reference is released.
class TInterfacedObject : public TObject {
public:
    ULONG RefCount() const { return refCount_.load(std::memory_order_acquire); }

protected:
    ULONG AddRefImpl() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG ReleaseImpl();

private:
    std::atomic<ULONG> refCount_{0};
};

// The run time's general exception class.
class Exception : public std::exception {
public:
    explicit Exception(UnicodeString message);
    const UnicodeString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    UnicodeString message_;
    std::string utf8_;
};

class EArgumentOutOfRangeException : public Exception {
public:
    EArgumentOutOfRangeException() : Exception(u"Argument out of range") {}
};

// A checked cast that failed: the object's class and the class it was taken as.
class EInvalidCast : public Exception {
public:
    EInvalidCast(const UnicodeString& objectClass, const UnicodeString& wantedClass)
        : Exception(u"An object of class " + objectClass + u" cannot be used as a " + wantedClass)
    {
    }
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// ---- What the run time reads once at start-up ------------------------------------------------

// The operating-system version that GetVersionExW reported when the run time started.
DWORD Win32MajorVersion();
DWORD Win32MinorVersion();
// Replaces the version the run time keeps (for tests of both modes).
void SetWin32Version(DWORD major, DWORD minor);

// ---- Leak report -----------------------------------------------------------------------------

// When true at the end of the program, ReportMemoryLeaks lists every object still alive.
void SetReportMemoryLeaksOnShutdown(bool on);
bool ReportMemoryLeaksOnShutdown();
// One line per class with live instances ("TAudioVolume x 1"); empty when nothing is alive.
UnicodeString LiveObjectReport();
// The run time's last step: shows the leak report in a message box when it is switched on and
// something is still alive. Returns whether a report was shown.
bool ReportMemoryLeaks();

// ---- Error box --------------------------------------------------------------------------------

// The application's title: the executable's file name without folder and extension.
UnicodeString ApplicationTitle();
// Shows the exception's message in the error box (error icon, OK), captioned with the
// application's title; a "." is appended when the message ends in a character after ".".
void ShowExceptionBox(const Exception& error);
// Shows the exception being handled (call it in a catch block) in the same box, whatever its
// type: a standard one with its what() text, any other with a text that says its type is not
// known. Never throws.
void ShowCurrentExceptionBox() noexcept;
// Shows the given exception in the same box: the run time's own with its message, any other
// with its what() text. Never throws.
void ShowAnyException(const std::exception& error) noexcept;
