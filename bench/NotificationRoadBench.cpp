// The road of one change: from the audio service calling OnNotify on its notification thread to
// the device's line replaced in the list box on the window thread, for a burst of changes spread
// over several devices. Reports the latency of each change (median and 99th percentile) and how
// many changes the window thread handles per second.
#include "AudioService.h"
#include "AudioVolume.h"
#include "DeviceLine.h"
#include "Forms.h"
#include "StdCtrls.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct RoadResult {
    std::vector<double> latenciesUs;
    double seconds = 0.0;
};

// One component per device, each with its line, as the window keeps them.
class Road {
public:
    // Paced: each change is made once the one before has reached its line, so its latency is
    // the road alone; otherwise the changes come as one burst.
    Road(simaudio::AudioService& service, int devices, int changes, bool paced)
        : service_(service), devices_(devices), changes_(changes), paced_(paced), sent_(changes),
          handled_(changes), countPerDevice_(devices, 0), form_(MakeForm<TForm>()),
          list_(new TListBox(form_.get()))
    {
        for (int i = 0; i < devices_; ++i) {
            components_.push_back(std::make_unique<TAudioVolume>(nullptr));
            TAudioVolume& component = *components_.back();
            component.SetOnMasterVolumeEvent([this](TComponent* sender, bool, float volume,
                                                    bool mute) { Replace(sender, volume, mute); });
            component.SelectDevice(static_cast<std::uint32_t>(i));
            index_.Add(&component);
            list_->Items().Add(
                DeviceLine(component, component.GetMasterVolume(), component.GetMute()));
        }
    }

    RoadResult Run()
    {
        std::thread otherProgram([this] {
            for (int k = 0; k < changes_; ++k) {
                while (paced_ && handledCount_.load(std::memory_order_acquire) < k)
                    std::this_thread::yield();
                sent_[k] = Clock::now();
                service_.SetMasterVolume(static_cast<std::uint32_t>(k % devices_),
                                         static_cast<float>(k % 101) / 100.0f);
            }
        });
        loop_.exec();
        otherProgram.join();

        RoadResult result;
        result.latenciesUs.reserve(static_cast<std::size_t>(changes_));
        for (int k = 0; k < changes_; ++k)
            result.latenciesUs.push_back(
                std::chrono::duration<double, std::micro>(handled_[k] - sent_[k]).count());
        const auto last = *std::max_element(handled_.begin(), handled_.end());
        result.seconds = std::chrono::duration<double>(last - sent_.front()).count();
        return result;
    }

private:
    // What the window's handler does, timed as the line is replaced.
    void Replace(TComponent* sender, float volume, bool mute)
    {
        auto* component = dynamic_cast<TAudioVolume*>(sender);
        const int i = index_.IndexOf(component);
        list_->Items().Put(i, DeviceLine(*component, volume, mute));
        // Each device's changes arrive in the order they were made: its n-th event is the
        // change numbered n * devices + i.
        const int k = countPerDevice_[static_cast<std::size_t>(i)]++ * devices_ + i;
        handled_[static_cast<std::size_t>(k)] = Clock::now();
        if (handledCount_.fetch_add(1, std::memory_order_acq_rel) + 1 == changes_)
            loop_.quit();
    }

    simaudio::AudioService& service_;
    const int devices_;
    const int changes_;
    const bool paced_;
    std::vector<Clock::time_point> sent_;
    std::vector<Clock::time_point> handled_;
    std::vector<int> countPerDevice_;
    std::atomic<int> handledCount_{0};
    TFormPtr<TForm> form_;
    TListBox* list_;
    std::vector<std::unique_ptr<TAudioVolume>> components_;
    TList<TAudioVolume*> index_;
    QEventLoop loop_;
};

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

void NotificationRoad(benchmark::State& state, simaudio::AudioService& service)
{
    const int devices = static_cast<int>(state.range(0));
    const int changes = static_cast<int>(state.range(1));
    const bool paced = state.range(2) != 0;
    for (auto _ : state) {
        Road road(service, devices, changes, paced);
        const RoadResult result = road.Run();
        state.SetIterationTime(result.seconds);
        state.counters["median_us"] = Percentile(result.latenciesUs, 0.5);
        state.counters["p99_us"] = Percentile(result.latenciesUs, 0.99);
        state.counters["changes_per_s"] = static_cast<double>(changes) / result.seconds;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The window need not be seen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int toolkitArgc = 1;
    TApplication application(toolkitArgc, argv);
    application.Initialize();
    SetWin32Version(6, 1);

    simaudio::AudioService service;
    service.Register();
    for (int i = 0; i < 8; ++i) {
        simaudio::DeviceSpec described;
        described.friendlyName = u"Speakers " + IntToStr(i);
        service.AddDevice(described);
    }

    benchmark::RegisterBenchmark("NotificationRoad", NotificationRoad, std::ref(service))
        ->ArgNames({"devices", "changes", "paced"})
        ->Args({8, 100000, 0})
        ->Args({8, 10000, 1})
        ->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
