/*
 * Checks that clearing a PROPVARIANT frees the task memory it owns and resets it, and that
 * unsupported types are left alone. Each case fills a fresh value, with its storage copied into
 * task memory where the type needs any, and hands it to PropVariantClear. The allocator behind
 * those copies is tested on its own at the end.
 */
#include <propidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// Compares every byte with a zeroed value, so leftovers in the reserved fields or the union count
// as not empty.
bool IsEmptyValue(const PROPVARIANT& value)
{
    const PROPVARIANT empty{};
    return std::memcmp(&value, &empty, sizeof value) == 0;
}

// The count is in elements and must include a text's terminator: "Speakers" has 8 letters, so 9
// are copied. The caller owns the block until it is stored in a value.
template <class T> T* TaskCopy(const T* source, std::size_t count)
{
    auto* block = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * count));
    std::memcpy(block, source, sizeof(T) * count);
    return block;
}

// Leak checking (LeakSanitizer) shows whether the task memory in these values is freed.
TEST(PropVariantClear, FreesWhatTheValueOwnsAndEmptiesIt)
{
    const GUID someClass{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    const struct {
        const char* name;
        std::function<void(PROPVARIANT&)> fill;
    } cases[] = {
        {"wide text",
         [](PROPVARIANT& v) {
             v.vt = VT_LPWSTR;
             v.pwszVal = TaskCopy(u"Speakers", 9);
         }},
        {"narrow text",
         [](PROPVARIANT& v) {
             v.vt = VT_LPSTR;
             v.pszVal = TaskCopy("Speakers", 9);
         }},
        {"class id",
         [&](PROPVARIANT& v) {
             v.vt = VT_CLSID;
             v.puuid = TaskCopy(&someClass, 1);
         }},
        {"blob",
         [](PROPVARIANT& v) {
             const BYTE bytes[] = {1, 2, 3, 4, 5, 6};
             v.vt = VT_BLOB;
             // A BYTE is one byte wide, so the same sizeof, 6 here, serves as blob size and
             // element count.
             v.blob = {sizeof bytes, TaskCopy(bytes, sizeof bytes)};
         }},
        {"text without storage",
         [](PROPVARIANT& v) {
             v.vt = VT_LPWSTR;
             // A text type may carry no storage; clearing it must still succeed.
             v.pwszVal = nullptr;
         }},
        {"number",
         [](PROPVARIANT& v) {
             v.vt = VT_UI4;
             v.ulVal = 123456;
         }},
        {"float",
         [](PROPVARIANT& v) {
             v.vt = VT_R4;
             v.fltVal = 0.5f;
         }},
    };
    for (const auto& c : cases) {
        PROPVARIANT value;
        PropVariantInit(&value);
        c.fill(value);
        // Dirties a reserved field so that a clear which resets only the type and the union fails
        // the byte comparison.
        value.wReserved1 = 7;
        EXPECT_EQ(PropVariantClear(&value), S_OK) << c.name;
        EXPECT_TRUE(IsEmptyValue(value)) << c.name;
        EXPECT_EQ(value.vt, VT_EMPTY) << c.name;
    }
}

TEST(PropVariantClear, RefusesATypeItCannotFreeAndLeavesTheValue)
{
    // This array lies on the stack, so passing it to CoTaskMemFree would be invalid. The unchanged
    // type and pointer show that the refusal happens before the value is altered.
    char16_t notTaskMemory[] = u"not ours";
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_BSTR;
    value.pwszVal = notTaskMemory;
    EXPECT_EQ(PropVariantClear(&value), DISP_E_BADVARTYPE);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(value.pwszVal, notTaskMemory);
}

TEST(PropVariantClear, AcceptsNoValue)
{
    EXPECT_EQ(PropVariantClear(nullptr), S_OK);
}

TEST(CoTaskMemAlloc, GivesDistinctUsableBlocksEvenForSizeZero)
{
    // Size 0 must still give a block of its own, which is freed like the others.
    void* empty1 = CoTaskMemAlloc(0);
    void* empty2 = CoTaskMemAlloc(0);
    auto* text = static_cast<char*>(CoTaskMemAlloc(6));
    EXPECT_NE(empty1, nullptr);
    EXPECT_NE(empty1, empty2);
    ASSERT_NE(text, nullptr);
    std::memcpy(text, "hello", 6);
    EXPECT_STREQ(text, "hello");
    CoTaskMemFree(empty1);
    CoTaskMemFree(empty2);
    CoTaskMemFree(text);
}

} // namespace
