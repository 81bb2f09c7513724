// The mixer structures cross into the platform's mixer as raw memory, so ours must be laid out
// byte for byte as the platform publishes them: packed to 1 byte, with pointer-sized members
// growing the structures that hold them on 64-bit builds.
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <cstddef>

namespace {

constexpr bool k64Bit = sizeof(void*) == 8;
constexpr std::size_t kPtrGrowth = k64Bit ? 4 : 0;

static_assert(sizeof(WCHAR) == 2);

static_assert(sizeof(MIXERLINEW) == 280 + kPtrGrowth);
static_assert(offsetof(MIXERLINEW, cbStruct) == 0);
static_assert(offsetof(MIXERLINEW, dwDestination) == 4);
static_assert(offsetof(MIXERLINEW, dwSource) == 8);
static_assert(offsetof(MIXERLINEW, dwLineID) == 12);
static_assert(offsetof(MIXERLINEW, fdwLine) == 16);
static_assert(offsetof(MIXERLINEW, dwUser) == 20);
static_assert(offsetof(MIXERLINEW, dwComponentType) == 24 + kPtrGrowth);
static_assert(offsetof(MIXERLINEW, cChannels) == 28 + kPtrGrowth);
static_assert(offsetof(MIXERLINEW, cConnections) == 32 + kPtrGrowth);
static_assert(offsetof(MIXERLINEW, cControls) == 36 + kPtrGrowth);
static_assert(offsetof(MIXERLINEW, szShortName) == 40 + kPtrGrowth);
static_assert(offsetof(MIXERLINEW, szName) == 72 + kPtrGrowth);
static_assert(offsetof(MIXERLINEW, Target) == 200 + kPtrGrowth);
static_assert(offsetof(MIXERLINEW, Target.szPname) == 216 + kPtrGrowth);

static_assert(sizeof(MIXERCONTROLW) == 228);
static_assert(offsetof(MIXERCONTROLW, dwControlID) == 4);
static_assert(offsetof(MIXERCONTROLW, dwControlType) == 8);
static_assert(offsetof(MIXERCONTROLW, fdwControl) == 12);
static_assert(offsetof(MIXERCONTROLW, cMultipleItems) == 16);
static_assert(offsetof(MIXERCONTROLW, szShortName) == 20);
static_assert(offsetof(MIXERCONTROLW, szName) == 52);
static_assert(offsetof(MIXERCONTROLW, Bounds) == 180);
static_assert(offsetof(MIXERCONTROLW, Bounds.dwMaximum) == 184);
static_assert(offsetof(MIXERCONTROLW, Metrics) == 204);

static_assert(sizeof(MIXERLINECONTROLSW) == 24 + kPtrGrowth);
static_assert(offsetof(MIXERLINECONTROLSW, dwLineID) == 4);
static_assert(offsetof(MIXERLINECONTROLSW, dwControlType) == 8);
static_assert(offsetof(MIXERLINECONTROLSW, cControls) == 12);
static_assert(offsetof(MIXERLINECONTROLSW, cbmxctrl) == 16);
static_assert(offsetof(MIXERLINECONTROLSW, pamxctrl) == 20);

static_assert(sizeof(MIXERCONTROLDETAILS) == 24 + 2 * kPtrGrowth);
static_assert(offsetof(MIXERCONTROLDETAILS, dwControlID) == 4);
static_assert(offsetof(MIXERCONTROLDETAILS, cChannels) == 8);
static_assert(offsetof(MIXERCONTROLDETAILS, hwndOwner) == 12);
static_assert(offsetof(MIXERCONTROLDETAILS, cMultipleItems) == 12);
static_assert(offsetof(MIXERCONTROLDETAILS, cbDetails) == 16 + kPtrGrowth);
static_assert(offsetof(MIXERCONTROLDETAILS, paDetails) == 20 + kPtrGrowth);

static_assert(sizeof(MIXERCONTROLDETAILS_BOOLEAN) == 4);
static_assert(sizeof(MIXERCONTROLDETAILS_UNSIGNED) == 4);

// The volume scale is read as unsigned while a driver may have written it signed, and a control
// type is written into the member that shares its place with the control id: both rely on the
// unions overlaying their members exactly.
TEST(MixerLayout, UnionMembersShareTheirPlace)
{
    MIXERCONTROLW control{};
    control.Bounds.lMinimum = -1;
    control.Bounds.lMaximum = 0x7FFF;
    EXPECT_EQ(control.Bounds.dwMinimum, 0xFFFFFFFFu);
    EXPECT_EQ(control.Bounds.dwMaximum, 0x7FFFu);
    control.Metrics.cSteps = 96;
    EXPECT_EQ(control.Metrics.cbCustomData, 96u);

    MIXERLINECONTROLSW controls{};
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    EXPECT_EQ(controls.dwControlID, MIXERCONTROL_CONTROLTYPE_VOLUME);

    MIXERCONTROLDETAILS details{};
    details.cMultipleItems = 3;
    details.hwndOwner = nullptr;
    EXPECT_EQ(details.cMultipleItems, 0u);
}

} // namespace
