// The same volume changes, made by pactl on one sink of a private PulseAudio daemon, watched at
// once by this program, by pavucontrol (its output devices tab open) and by the floor
// (pulse_floor: a bare PulseAudio client that reads the sink on each change and sets the text of
// a bare Qt list's row), all three on one private virtual display: the CPU time and peak memory
// each spends on them, and the program's as ratios to the others' from the one run. A fourth
// client, the window of this program inside the benchmark on Qt's offscreen platform, times each
// change from the server's report to the replaced line, and the next change waits for it.
//
//   pulse_volume_bench [changes, default 1000]
//
// Needs Xvfb, pavucontrol and pactl (scripts/bench-pulse.sh installs them, builds and runs it).
#include "Statistics.h"
#include "PulseAudioService.h"
#include "ComObj.h"
#include "PeakMemory.h"
#include "PrivatePulseServer.h"
#include "SpawnProcess.h"
#include "VirtualDisplay.h"
#include "Unit1.h"

#include <QEventLoop>
#include <QMetaObject>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A process of the benchmark's own, ended when this goes.
class Child {
public:
    Child(const std::vector<std::string>& command, const std::vector<std::string>& environment,
          const std::string& log)
        : pid_(pulse_test::SpawnProcess(command, environment, log))
    {
    }
    ~Child()
    {
        // Once waited for, its number may have gone to another process.
        if (ended_)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Running()
    {
        if (!ended_ && waitpid(pid_, nullptr, WNOHANG) == pid_)
            ended_ = true;
        return !ended_;
    }

    // CPU time of all its threads so far, from /proc/<pid>/stat.
    double CpuSeconds() const { return CpuSecondsOf("/proc/" + std::to_string(pid_) + "/stat"); }

    // CPU time so far of its threads whose name starts with `prefix`, or of its first thread.
    double ThreadCpuSeconds(const std::string& prefix) const
    {
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
        double seconds = 0.0;
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            const bool first = task.path().filename() == std::to_string(pid_);
            if (prefix.empty() ? first : name.rfind(prefix, 0) == 0)
                seconds += CpuSecondsOf(task.path() / "stat");
        }
        return seconds;
    }

    // Its peak resident memory so far, from /proc/<pid>/status.
    double PeakMegabytes() const { return ::PeakMegabytes(pid_); }

private:
    static double CpuSecondsOf(const std::filesystem::path& stat)
    {
        std::ifstream file(stat);
        std::string text((std::istreambuf_iterator<char>(file)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    pid_t pid_ = -1;
    bool ended_ = false;
};

// Another client of the server that notes when the server reports a change of a sink: the
// moment each change leaves the server.
class ChangeClock {
public:
    explicit ChangeClock(const std::string& server)
        : loop_(pa_threaded_mainloop_new()),
          context_(pa_context_new(pa_threaded_mainloop_get_api(loop_), "change clock"))
    {
        pa_context_set_state_callback(context_, &Signal, loop_);
        pa_context_set_subscribe_callback(context_, &OnEvent, this);
        pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_lock(loop_);
        while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
                throw std::runtime_error("the change clock cannot connect");
            pa_threaded_mainloop_wait(loop_);
        }
        pa_operation_unref(
            pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
        pa_threaded_mainloop_unlock(loop_);
    }
    ~ChangeClock()
    {
        pa_threaded_mainloop_lock(loop_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    // The first report after `after`.
    Clock::time_point ReportAfter(Clock::time_point after)
    {
        std::unique_lock lock(mutex_);
        reported_.wait_for(lock, 10s, [&] { return !times_.empty() && times_.back() > after; });
        const auto found =
            std::find_if(times_.begin(), times_.end(), [&](auto time) { return time > after; });
        return found == times_.end() ? after : *found;
    }

private:
    static void Signal(pa_context*, void* loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }
    static void OnEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* self)
    {
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE)
            return;
        auto& clock = *static_cast<ChangeClock*>(self);
        {
            std::lock_guard lock(clock.mutex_);
            clock.times_.push_back(Clock::now());
        }
        clock.reported_.notify_all();
    }

    pa_threaded_mainloop* loop_;
    pa_context* context_;
    std::mutex mutex_;
    std::condition_variable reported_;
    std::vector<Clock::time_point> times_;
};

// A whole file; "" for one that is empty or missing (streaming an empty file's buffer would stop
// the stream it goes to).
std::string Contents(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool ClientConnected(const pulse_test::PrivateSoundServer& server, const std::string& name)
{
    return server.Pactl("list clients").find("application.name = \"" + name + "\"") !=
           std::string::npos;
}

} // namespace

int main(int argc, char** argv)
{
    const int changes = argc > 1 ? std::stoi(argv[1]) : 1000;
    pulse_test::PrivatePulseServer server(
        std::vector<pulse_test::NullSink>{{"speakers", "Speakers"}});
    const std::filesystem::path folder = server.Folder();
    const VirtualDisplay display(folder);
    const std::vector<std::string> environment = {"PULSE_SERVER=" + server.Address(),
                                                  "DISPLAY=" + display.Name(),
                                                  "HOME=" + folder.string(),
                                                  "XDG_RUNTIME_DIR=" + folder.string(),
                                                  "XDG_CONFIG_HOME=" +
                                                      (folder / ".config").string(),
                                                  "NO_AT_BRIDGE=1",
                                                  "Windir=" + (folder / "windows").string(),
                                                  "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                                  "QT_QPA_PLATFORM"};
    Child program({AUDIODIAG_PROGRAM}, environment, (folder / "AudioDiag.log").string());
    Child pavucontrol({"pavucontrol", "--tab=3"}, environment,
                      (folder / "pavucontrol.log").string());
    Child floor({PULSE_FLOOR}, environment, (folder / "pulse_floor.log").string());

    // The latency probe: the window in this process, the change clock beside it.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("Windir", (folder / "windows").c_str(), 1);
    int toolkitArgc = 1;
    const TComApartment apartment;
    pulse::AudioService service({server.Address(), "latency probe", 3s});
    service.Register();
    TApplication application(toolkitArgc, argv);
    application.Initialize();
    TForm1* form = nullptr;
    application.CreateForm(form);
    ChangeClock changeClock(server.Address());

    const auto deadline = Clock::now() + 60s;
    while (!ClientConnected(server, "AudioDiag") ||
           !ClientConnected(server, "PulseAudio Volume Control") ||
           !ClientConnected(server, "AudioDiag floor")) {
        if (Clock::now() > deadline || !program.Running() || !pavucontrol.Running() ||
            !floor.Running()) {
            std::cerr << "The programs did not connect:\n";
            for (const char* log : {"AudioDiag.log", "pavucontrol.log", "pulse_floor.log"})
                std::cerr << log << ": " << Contents(folder / log) << "\n";
            return 1;
        }
        std::this_thread::sleep_for(100ms);
    }
    // Start-up done, then what each spends while nothing changes, over as long as the run
    // takes afterwards: the meters pavucontrol keeps running cost it time all along.
    std::this_thread::sleep_for(3s);
    const double programIdleStart = program.CpuSeconds();
    const double pavucontrolIdleStart = pavucontrol.CpuSeconds();
    const double floorIdleStart = floor.CpuSeconds();
    std::this_thread::sleep_for(5s);
    const double idleSeconds = 5.0;
    const double programIdle = program.CpuSeconds() - programIdleStart;
    const double pavucontrolIdle = pavucontrol.CpuSeconds() - pavucontrolIdleStart;
    const double floorIdle = floor.CpuSeconds() - floorIdleStart;
    const double programStart = program.CpuSeconds();
    const double windowThreadStart = program.ThreadCpuSeconds("");
    const double serviceThreadsStart = program.ThreadCpuSeconds("pulse-");
    const double pavucontrolStart = pavucontrol.CpuSeconds();
    const double floorStart = floor.CpuSeconds();
    const Clock::time_point runStart = Clock::now();

    TAudioVolume* component = form->AudioVolumes()->Items(0);
    const TOnVolumeEvent windowHandler = component->OnMasterVolumeEvent();
    std::atomic<int> replaced{0};
    std::vector<Clock::time_point> replacedAt(static_cast<std::size_t>(changes));
    component->SetOnMasterVolumeEvent(
        [&](TComponent* sender, bool byMyAction, float volume, bool mute) {
            windowHandler(sender, byMyAction, volume, mute);
            const int k = replaced.load(std::memory_order_relaxed);
            if (k < changes)
                replacedAt[static_cast<std::size_t>(k)] = Clock::now();
            replaced.store(k + 1, std::memory_order_release);
        });

    QEventLoop loop;
    std::vector<double> latenciesUs;
    std::thread otherProgram([&] {
        for (int k = 0; k < changes; ++k) {
            const Clock::time_point sent = Clock::now();
            server.Pactl("set-sink-volume speakers " + std::to_string(k % 100 + 1) + "%");
            const Clock::time_point reported = changeClock.ReportAfter(sent);
            const auto until = Clock::now() + 10s;
            while (replaced.load(std::memory_order_acquire) <= k && Clock::now() < until)
                std::this_thread::sleep_for(100us);
            if (replaced.load(std::memory_order_acquire) > k)
                latenciesUs.push_back(std::chrono::duration<double, std::micro>(
                                          replacedAt[static_cast<std::size_t>(k)] - reported)
                                          .count());
        }
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    otherProgram.join();
    std::this_thread::sleep_for(2s); // what the last changes set off
    const double runSeconds = std::chrono::duration<double>(Clock::now() - runStart).count();

    const double programCpu = program.CpuSeconds() - programStart;
    const double windowThread = program.ThreadCpuSeconds("") - windowThreadStart;
    const double serviceThreads = program.ThreadCpuSeconds("pulse-") - serviceThreadsStart;
    const double pavucontrolCpu = pavucontrol.CpuSeconds() - pavucontrolStart;
    const double floorCpu = floor.CpuSeconds() - floorStart;
    const double programPeak = program.PeakMegabytes();
    const double pavucontrolPeak = pavucontrol.PeakMegabytes();
    const double floorPeak = floor.PeakMegabytes();
    std::printf("%d volume changes by pactl on one sink, over %.1f s\n", changes, runSeconds);
    std::printf("%-26s %14s %14s %14s\n", "", "CPU in run, s", "idle CPU, s/s", "peak RSS, MB");
    std::printf("%-26s %14.2f %14.4f %14.1f\n", "AudioDiag", programCpu, programIdle / idleSeconds,
                programPeak);
    std::printf("%-26s %14.2f %14.4f %14.1f\n", "pavucontrol --tab=3", pavucontrolCpu,
                pavucontrolIdle / idleSeconds, pavucontrolPeak);
    std::printf("%-26s %14.2f %14.4f %14.1f\n", "floor (pulse_floor)", floorCpu,
                floorIdle / idleSeconds, floorPeak);
    std::printf("%-26s %14.3f %14s %14.3f\n", "AudioDiag / pavucontrol",
                programCpu / pavucontrolCpu, "", programPeak / pavucontrolPeak);
    std::printf("%-26s %14.3f %14s %14.3f\n", "AudioDiag / floor", programCpu / floorCpu, "",
                programPeak / floorPeak);
    std::printf("AudioDiag's share: %.2f s on the window thread, %.2f s on the sound service's "
                "threads, %.2f s on others\n",
                windowThread, serviceThreads,
                std::max(0.0, programCpu - windowThread - serviceThreads));
    if (!latenciesUs.empty())
        std::printf("latency from the server's report to the replaced line: median %.0f us, "
                    "99th percentile %.0f us (%zu of %d changes seen)\n",
                    Percentile(latenciesUs, 0.5), Percentile(latenciesUs, 0.99), latenciesUs.size(),
                    changes);
    return 0;
}
