// Reads what an executable file carries, for the checks of the built program under Wine.
//
//   exeinfo version <file>    its version resource, from the file:
//                               "fixed file version: a.b.c.d", "fixed product version: a.b.c.d",
//                               "translation: LLLL CCCC" per language and code page (hex),
//                               "string LLLLCCCC <key>: <value>" per text field, as stored
//   exeinfo manifest <file>   its application manifest (resource 1 of type 24), as stored
//
// Output is UTF-8 with bare LF line ends. Exit code 0 on success, 1 when the file or the resource
// is missing or malformed, 2 on a usage error.

#include "Utf8Lines.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using tools::Print;

int Fail(const wchar_t* what, const std::wstring& file)
{
    std::fwprintf(stderr, L"exeinfo: %ls: %ls (error %lu)\n", file.c_str(), what, GetLastError());
    return 1;
}

std::wstring FourPart(DWORD high, DWORD low)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"%u.%u.%u.%u", HIWORD(high), LOWORD(high), HIWORD(low), LOWORD(low));
    return text;
}

// One node of a version resource: length, value length, type, key, then (32-bit aligned) the
// value and the children.
struct VersionNode {
    const BYTE* start;
    WORD length;
    WORD valueLength;
    WORD type; // 1: text value, counted in characters
    std::wstring key;
    const BYTE* value;
    const BYTE* children;
    const BYTE* end;
};

const BYTE* Align32(const BYTE* at, const BYTE* base)
{
    return base + ((at - base + 3) & ~static_cast<ptrdiff_t>(3));
}

// False when the node does not fit between `at` and `limit`.
bool ReadNode(const BYTE* at, const BYTE* limit, const BYTE* base, VersionNode& node)
{
    if (limit - at < 6)
        return false;
    node.start = at;
    std::memcpy(&node.length, at, 2);
    std::memcpy(&node.valueLength, at + 2, 2);
    std::memcpy(&node.type, at + 4, 2);
    if (node.length < 6 || node.length > limit - at)
        return false;
    node.end = at + node.length;
    const auto* key = reinterpret_cast<const wchar_t*>(at + 6);
    const size_t room = static_cast<size_t>(node.end - (at + 6)) / sizeof(wchar_t);
    const size_t keyLength = wcsnlen(key, room);
    if (keyLength == room)
        return false;
    node.key.assign(key, keyLength);
    node.value = Align32(at + 6 + (keyLength + 1) * sizeof(wchar_t), base);
    const size_t valueBytes =
        node.type == 1 ? node.valueLength * sizeof(wchar_t) : node.valueLength;
    if (node.value + valueBytes > node.end)
        return false;
    node.children = Align32(node.value + valueBytes, base);
    return true;
}

// Calls `visit` for each child; false when one is malformed.
template <class Visit> bool ForEachChild(const VersionNode& parent, const BYTE* base, Visit visit)
{
    for (const BYTE* at = parent.children; at < parent.end;) {
        VersionNode child{};
        if (!ReadNode(at, parent.end, base, child))
            return false;
        if (!visit(child))
            return false;
        at = Align32(child.end, base);
    }
    return true;
}

std::wstring TextValue(const VersionNode& node)
{
    std::wstring text(reinterpret_cast<const wchar_t*>(node.value), node.valueLength);
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

int Version(const std::wstring& file)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0)
        return Fail(L"no version resource", file);
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data()))
        return Fail(L"the version resource cannot be read", file);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixedSize < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD)
        return Fail(L"no fixed file information", file);
    Print(L"fixed file version: " + FourPart(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
    Print(L"fixed product version: " +
          FourPart(fixed->dwProductVersionMS, fixed->dwProductVersionLS));

    const BYTE* base = block.data();
    VersionNode root{};
    if (!ReadNode(base, base + block.size(), base, root))
        return Fail(L"malformed version resource", file);
    const bool wellFormed = ForEachChild(root, base, [&](const VersionNode& info) {
        if (info.key == L"VarFileInfo")
            return ForEachChild(info, base, [&](const VersionNode& var) {
                for (WORD at = 0; at + 4 <= var.valueLength; at += 4) {
                    WORD language = 0;
                    WORD codePage = 0;
                    std::memcpy(&language, var.value + at, 2);
                    std::memcpy(&codePage, var.value + at + 2, 2);
                    wchar_t text[32];
                    std::swprintf(text, 32, L"%04X %04X", language, codePage);
                    Print(L"translation: " + std::wstring(text));
                }
                return true;
            });
        if (info.key == L"StringFileInfo")
            return ForEachChild(info, base, [&](const VersionNode& table) {
                return ForEachChild(table, base, [&](const VersionNode& field) {
                    Print(L"string " + table.key + L" " + field.key + L": " + TextValue(field));
                    return true;
                });
            });
        return true;
    });
    return wellFormed ? 0 : Fail(L"malformed version resource", file);
}

// Loaded as data: nothing of the file runs.
int Manifest(const std::wstring& file)
{
    const HMODULE module = LoadLibraryExW(
        file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return Fail(L"cannot be opened", file);
    int result = 1;
    if (const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const DWORD size = SizeofResource(module, resource);
        const HGLOBAL loaded = LoadResource(module, resource);
        if (const void* data = loaded ? LockResource(loaded) : nullptr) {
            std::fwrite(data, 1, size, stdout);
            result = 0;
        }
    }
    if (result != 0)
        Fail(L"no manifest", file);
    FreeLibrary(module);
    return result;
}

int Usage()
{
    std::fputws(L"usage: exeinfo version <file> | manifest <file>\n", stderr);
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    tools::UseBinaryOutput();
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"version" && argc == 3)
        return Version(argv[2]);
    if (command == L"manifest" && argc == 3)
        return Manifest(argv[2]);
    return Usage();
}
