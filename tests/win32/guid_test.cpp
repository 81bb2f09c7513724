/*
 * Checks GUID comparison and the values of three predefined GUIDs. The comparison test derives
 * near copies of one value, each a single bit away, so that a comparison skipping part of the
 * structure would be caught. The value test turns each constant into text first, so a mismatch is
 * reported in readable form.
 */
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Format(const GUID& guid)
{
    // The text takes 32 digits and 4 hyphens, 36 characters, plus the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

GUID WithBitFlipped(GUID guid, int bit)
{
    unsigned char bytes[sizeof(GUID)];
    std::memcpy(bytes, &guid, sizeof bytes);
    // Bit 37, for example, is in byte 4 (37 / 8) under the mask 0x20 (1 << 5).
    bytes[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    std::memcpy(&guid, bytes, sizeof bytes);
    return guid;
}

TEST(IsEqualGUID, ComparesAll128Bits)
{
    static_assert(sizeof(GUID) == 16);
    const GUID base{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    const GUID copy = base;
    EXPECT_TRUE(IsEqualGUID(base, copy));
    for (int bit = 0; bit < 128; ++bit) {
        const GUID other = WithBitFlipped(base, bit);
        EXPECT_FALSE(IsEqualGUID(base, other)) << "bit " << bit;
        EXPECT_FALSE(IsEqualGUID(other, base)) << "bit " << bit;
    }
}

TEST(WellKnownGuids, HaveThePlatformsValues)
{
    const struct {
        const GUID* guid;
        const char* text;
    } cases[] = {
        {&GUID_NULL, "00000000-0000-0000-0000-000000000000"},
        {&IID_IUnknown, "00000000-0000-0000-C000-000000000046"},
        {&IID_IClassFactory, "00000001-0000-0000-C000-000000000046"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(*c.guid), c.text);
}

} // namespace
