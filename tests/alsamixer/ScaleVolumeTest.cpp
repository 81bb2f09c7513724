// An element's playback volume as the mixer's volume word.
#include "LineReading.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using alsamixer::ScaleVolume;

TEST(ScaleVolume, MapsThePlaybackRangeLinearlyOntoZeroTo65535)
{
    const struct {
        long value, minimum, maximum;
        DWORD word;
    } cases[] = {
        {0, 0, 65536, 0},
        {65536, 0, 65536, 65535},
        {32768, 0, 65536, 32768}, // 32767.5: halves go up
        {1, 0, 65536, 1},         // 0.99998
        {49152, 0, 65536, 49151}, // 49151.25
        {1, 0, 3, 21845},
        {2, 0, 3, 43690},
        {0, -100, 0, 65535}, // a range below zero
        {-50, -100, 0, 32768},
        {-101, -100, 0, 0}, // outside the range: its ends
        {98304, 0, 65536, 65535},
        {LONG_MIN, LONG_MIN, LONG_MAX, 0}, // the widest range does not overflow
        {LONG_MAX, LONG_MIN, LONG_MAX, 65535},
        {0, LONG_MIN, LONG_MAX, 32768},
        {5, 5, 5, 0}, // an empty range
        {5, 6, 5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleVolume(c.value, c.minimum, c.maximum), c.word)
            << c.value << " in " << c.minimum << ".." << c.maximum;
}

} // namespace
