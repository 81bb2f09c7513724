// The ALSA mixer's two costs: a reading through mixerGetControlDetailsW, served from the lines
// that the device's thread keeps current, and a device's first use, which opens it, starts that
// thread and, when the mixer goes, stops it and closes the device. Runs on ALSA's "default"
// device, so a sound server must be there, for instance a private one:
//
//   source scripts/private-pulse.sh && start_private_pulse build/pulse
//   build/linux/bench/alsa_mixer_bench
//   stop_private_pulse
#include "AlsaMixer.h"
#include "LineReading.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The speakers line's volume, read as one value.
MMRESULT ReadVolume(DWORD& word)
{
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = alsamixer::kLineKinds[0].volumeControlId;
    details.cChannels = 1;
    details.cbDetails = sizeof word;
    details.paDetails = &word;
    return mixerGetControlDetailsW(nullptr, &details, MIXER_GETCONTROLDETAILSF_VALUE);
}

void Reading(benchmark::State& state)
{
    const alsamixer::AlsaMixer mixer({"default"});
    DWORD word = 0;
    if (ReadVolume(word) != MMSYSERR_NOERROR) {
        state.SkipWithError("ALSA's default device has no speakers line");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadVolume(word));
        benchmark::DoNotOptimize(word);
    }
}
BENCHMARK(Reading);

void FirstUse(benchmark::State& state)
{
    for (auto _ : state) {
        const alsamixer::AlsaMixer mixer({"default"});
        DWORD word = 0;
        if (ReadVolume(word) != MMSYSERR_NOERROR) {
            state.SkipWithError("ALSA's default device has no speakers line");
            return;
        }
    }
}
BENCHMARK(FirstUse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
