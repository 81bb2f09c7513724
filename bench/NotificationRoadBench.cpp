// What the user sees of a change of a device's volume: from the audio service's notification
// thread calling OnNotify to the paint of the device's replaced line. The window is the program's
// own form (TForm1, created by the application as the program creates it), shown, on the
// simulated audio service with its three default devices. Beside it, as the floor, bare Qt: an
// event queued from another thread whose handler changes a QListWidget item's text, to the paint
// of that item.
//
// Two cases: isolated changes, each made after an idle gap once the one before has been painted,
// and bursts of changes made back to back. The form's and the floor's rounds alternate in one
// run, so that their ratios hold on a loaded machine. The Qt platform is the one QT_QPA_PLATFORM
// names (offscreen when unset).
//
// usage: notification_road_bench [--rounds N] [--isolated N] [--bursts N] [--burst-size N]
#include "Statistics.h"
#include "AudioService.h"
#include "ComObj.h"
#include "Unit1.h"
#include "qt/FormWindow.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QListWidget>
#include <QPaintEvent>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Percents = 100;

// Change n of a device (counted per device over the whole run) sets its volume to Percent(n)
// percent: every change of a device changes its line.
int Percent(int ordinal)
{
    return 1 + ordinal % Percents;
}

// The percent a line shows after its last " - ", 0 when there is none.
int PercentOf(const QString& line)
{
    const qsizetype dash = line.lastIndexOf(QStringLiteral(" - "));
    if (dash < 0)
        return 0;
    int percent = 0;
    for (qsizetype i = dash + 3; i < line.size() && line[i].isDigit(); ++i)
        percent = percent * 10 + line[i].digitValue();
    return percent;
}

// When each change of one batch was notified and when the user could first see it: at the first
// paint of its line that shows it or a later change of the same device. Fed by the notifying
// thread (Notified) and the window thread (Shows, Painted).
class ChangeLog {
public:
    // `firstOrdinals` numbers each device's first change of the batch.
    ChangeLog(std::vector<int> firstOrdinals, int changes)
    {
        const int devices = static_cast<int>(firstOrdinals.size());
        for (int device = 0; device < devices; ++device) {
            auto state = std::make_unique<Device>();
            const int count = changes / devices + (device < changes % devices ? 1 : 0);
            state->first = firstOrdinals[static_cast<std::size_t>(device)];
            state->notifiedAt.resize(static_cast<std::size_t>(count));
            state->paintedAt.resize(static_cast<std::size_t>(count));
            for (auto& latest : state->latestWithPercent)
                latest.store(-1, std::memory_order_relaxed);
            devices_.push_back(std::move(state));
        }
        total_ = changes;
    }

    // The percent that the device's next change sets, for the one who makes it.
    int NextPercent(int device, int made) const
    {
        return Percent(devices_[static_cast<std::size_t>(device)]->first + made);
    }

    // Notifying thread: the device's next change is being notified now.
    void Notified(int device)
    {
        Device& d = *devices_[static_cast<std::size_t>(device)];
        const int index = d.notified++;
        if (index >= static_cast<int>(d.notifiedAt.size()))
            return; // not one of this batch
        d.notifiedAt[static_cast<std::size_t>(index)] = Clock::now();
        d.latestWithPercent[static_cast<std::size_t>(Percent(d.first + index) - 1)].store(
            index, std::memory_order_release);
    }

    // Window thread: the device's line now shows `percent`.
    void Shows(int device, int percent)
    {
        if (device >= static_cast<int>(devices_.size()) || percent < 1 || percent > Percents)
            return;
        Device& d = *devices_[static_cast<std::size_t>(device)];
        const int index = d.latestWithPercent[static_cast<std::size_t>(percent - 1)].load(
            std::memory_order_acquire);
        d.shown = std::max(d.shown, index);
    }

    // Window thread: the device's line has been painted as it is now.
    void Painted(int device, Clock::time_point at)
    {
        if (device >= static_cast<int>(devices_.size()))
            return;
        Device& d = *devices_[static_cast<std::size_t>(device)];
        for (; d.painted <= d.shown; ++d.painted)
            d.paintedAt[static_cast<std::size_t>(d.painted)] = at;
        int painted = 0;
        for (const auto& state : devices_)
            painted += state->painted;
        painted_.store(painted, std::memory_order_release);
    }

    int PaintedCount() const { return painted_.load(std::memory_order_acquire); }
    bool Complete() const { return PaintedCount() == total_; }

    std::vector<double> LatenciesUs() const
    {
        std::vector<double> latencies;
        for (const auto& d : devices_)
            for (std::size_t i = 0; i < d->notifiedAt.size(); ++i)
                latencies.push_back(
                    std::chrono::duration<double, std::micro>(d->paintedAt[i] - d->notifiedAt[i])
                        .count());
        return latencies;
    }

private:
    struct Device {
        int first = 0;
        std::vector<Clock::time_point> notifiedAt;
        std::vector<Clock::time_point> paintedAt;
        // For each percent, the latest change notified with it; -1 before any.
        std::array<std::atomic<int>, Percents> latestWithPercent;
        int notified = 0; // notifying thread only
        int shown = -1;   // window thread only, as painted
        int painted = 0;
    };

    std::vector<std::unique_ptr<Device>> devices_;
    int total_ = 0;
    std::atomic<int> painted_{0};
};

// Watches a list widget as the user would: what its lines show (the model's changes) and when
// they are painted (the viewport's paint events, timed once the list has painted them).
class LineWatch : public QObject {
public:
    explicit LineWatch(QListWidget& list) : list_(list)
    {
        QObject::connect(list.model(), &QAbstractItemModel::dataChanged, this,
                         [this](const QModelIndex& first, const QModelIndex& last) {
                             if (!log_)
                                 return;
                             for (int row = first.row(); row <= last.row(); ++row)
                                 log_->Shows(row, PercentOf(list_.item(row)->text()));
                         });
        list.viewport()->installEventFilter(this);
    }

    void Follow(ChangeLog* log, std::function<void()> complete)
    {
        log_ = log;
        complete_ = std::move(complete);
    }
    int Paints() const { return paints_; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || painting_)
            return false;
        // The list paints while the event is sent on; the time is taken once it has.
        const QRegion region = static_cast<QPaintEvent*>(event)->region();
        painting_ = true;
        QCoreApplication::sendEvent(watched, event);
        painting_ = false;
        const Clock::time_point at = Clock::now();
        ++paints_;
        if (log_) {
            for (int row = 0; row < list_.count(); ++row)
                if (region.intersects(list_.visualItemRect(list_.item(row))))
                    log_->Painted(row, at);
            if (log_->Complete() && complete_)
                complete_();
        }
        return true;
    }

private:
    QListWidget& list_;
    ChangeLog* log_ = nullptr;
    std::function<void()> complete_;
    int paints_ = 0;
    bool painting_ = false;
};

// One of the two roads a change takes to the screen.
class Road {
public:
    virtual ~Road() = default;
    virtual const char* Name() const = 0;
    virtual int Devices() const = 0;
    virtual LineWatch& Watch() = 0;
    // Another program, on a thread of its own, sets the device's volume to `percent`.
    virtual void Change(int device, int percent) = 0;
    // The batch whose changes are being made; nullptr between batches.
    virtual void Follow(ChangeLog* log) = 0;
};

// Registered before the form's components, so that the service calls it on its notification
// thread right before their OnNotify for the same change.
class NotificationProbe final : public TInterfacedObject, public IAudioEndpointVolumeCallback {
public:
    NotificationProbe(int device, std::atomic<ChangeLog*>& log) : device_(device), log_(log) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAudioEndpointVolumeCallback)) {
            *object = static_cast<IAudioEndpointVolumeCallback*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA) override
    {
        if (ChangeLog* log = log_.load(std::memory_order_acquire))
            log->Notified(device_);
        return S_OK;
    }

private:
    const int device_;
    std::atomic<ChangeLog*>& log_;
};

void Check(HRESULT result, const char* what)
{
    if (FAILED(result))
        throw std::runtime_error(what);
}

// The program's form on the simulated service: the service's notification thread calls
// OnNotify, the component posts to its hidden window, the window thread raises the event and
// the form's own handler replaces the line.
class FormRoad final : public Road {
public:
    explicit FormRoad(simaudio::AudioService& service) : service_(service)
    {
        RegisterProbes();
        Application->CreateForm(form_);
        if (!form_->AudioVolumes() || form_->AudioVolumes()->Count() != Devices())
            throw std::runtime_error("the form has not one component per device");
        form_->Show();
        list_ = form_->Window().findChild<QListWidget*>();
        watch_ = std::make_unique<LineWatch>(*list_);
    }
    ~FormRoad() override
    {
        for (std::size_t i = 0; i < volumes_.size(); ++i)
            volumes_[i]->UnregisterControlChangeNotify(probes_[i].get());
    }

    const char* Name() const override { return "form"; }
    int Devices() const override { return static_cast<int>(service_.DeviceCount()); }
    LineWatch& Watch() override { return *watch_; }
    void Change(int device, int percent) override
    {
        service_.SetMasterVolume(static_cast<std::uint32_t>(device),
                                 static_cast<float>(percent) / 100.0f);
    }
    void Follow(ChangeLog* log) override { log_.store(log, std::memory_order_release); }

private:
    void RegisterProbes()
    {
        TComPtr<IMMDeviceEnumerator> enumerator;
        Check(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IMMDeviceEnumerator, enumerator.receive_vpp()),
              "no device enumerator");
        TComPtr<IMMDeviceCollection> devices;
        Check(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, devices.receive()),
              "no devices");
        for (int i = 0; i < Devices(); ++i) {
            TComPtr<IMMDevice> device;
            Check(devices->Item(static_cast<UINT>(i), device.receive()), "no device");
            TComPtr<IAudioEndpointVolume> volume;
            Check(device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr,
                                   volume.receive_vpp()),
                  "no endpoint volume");
            auto probe = TComPtr<NotificationProbe>::Share(new NotificationProbe(i, log_));
            Check(volume->RegisterControlChangeNotify(probe.get()), "no registration");
            volumes_.push_back(std::move(volume));
            probes_.push_back(std::move(probe));
        }
    }

    simaudio::AudioService& service_;
    std::atomic<ChangeLog*> log_{nullptr};
    std::vector<TComPtr<IAudioEndpointVolume>> volumes_;
    std::vector<TComPtr<NotificationProbe>> probes_;
    TForm1* form_ = nullptr; // the application's
    QListWidget* list_ = nullptr;
    std::unique_ptr<LineWatch> watch_;
};

// Bare Qt: a list widget in a window of its own, its item's text changed by a queued event.
class FloorRoad final : public Road {
public:
    explicit FloorRoad(int devices) : devices_(devices)
    {
        list_.setFont(vcl::backend::ToQFont(TFont{}));
        list_.resize(485, 105);
        for (int i = 0; i < devices; ++i)
            list_.addItem(Line(i, 50));
        list_.show();
        watch_ = std::make_unique<LineWatch>(list_);
    }

    const char* Name() const override { return "floor"; }
    int Devices() const override { return devices_; }
    LineWatch& Watch() override { return *watch_; }
    void Change(int device, int percent) override
    {
        if (ChangeLog* log = log_.load(std::memory_order_acquire))
            log->Notified(device);
        QMetaObject::invokeMethod(
            &list_, [this, device, percent] { list_.item(device)->setText(Line(device, percent)); },
            Qt::QueuedConnection);
    }
    void Follow(ChangeLog* log) override { log_.store(log, std::memory_order_release); }

private:
    static QString Line(int device, int percent)
    {
        return QStringLiteral("Speakers %1, Stereo, 48.0 kHz, 16 Bit - %2")
            .arg(device)
            .arg(percent);
    }

    const int devices_;
    QListWidget list_;
    std::unique_ptr<LineWatch> watch_;
    std::atomic<ChangeLog*> log_{nullptr};
};

struct Options {
    int rounds = 5;
    int isolated = 100;  // isolated changes per round
    int bursts = 4;      // bursts per round
    int burstSize = 500; // changes per burst
};

enum class Pattern { Isolated, Burst };

// Makes one batch of changes on the road and runs the window thread until all are painted.
class Batch {
public:
    Batch(Road& road, std::vector<int>& ordinals, Pattern pattern, const Options& options,
          std::mt19937& random)
        : road_(road), ordinals_(ordinals), pattern_(pattern), options_(options), random_(random)
    {
    }

    // Latencies in microseconds; empty when the batch did not complete.
    std::vector<double> Run()
    {
        const int changes = pattern_ == Pattern::Isolated ? options_.isolated
                                                          : options_.bursts * options_.burstSize;
        ChangeLog log(ordinals_, changes);
        QEventLoop loop;
        road_.Watch().Follow(&log, [&loop] { loop.quit(); });
        road_.Follow(&log);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(std::chrono::seconds(60));

        std::thread otherProgram([&] { MakeChanges(log, changes); });
        loop.exec();
        stop_.store(true);
        otherProgram.join();
        road_.Follow(nullptr);
        road_.Watch().Follow(nullptr, {});
        for (int device = 0; device < road_.Devices(); ++device)
            ordinals_[static_cast<std::size_t>(device)] +=
                changes / road_.Devices() + (device < changes % road_.Devices() ? 1 : 0);
        if (!log.Complete())
            return {};
        return log.LatenciesUs();
    }

private:
    void MakeChanges(const ChangeLog& log, int changes)
    {
        const int devices = road_.Devices();
        std::vector<int> made(static_cast<std::size_t>(devices), 0);
        auto change = [&](int k) {
            const int device = k % devices;
            road_.Change(device, log.NextPercent(device, made[static_cast<std::size_t>(device)]++));
        };
        const int group = pattern_ == Pattern::Isolated ? 1 : options_.burstSize;
        for (int k = 0; k < changes && !stop_.load(); k += group) {
            // An idle gap, once everything before is painted: the window thread is asleep.
            while (log.PaintedCount() < k && !stop_.load())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_for(std::chrono::microseconds(gap_(random_)));
            for (int i = k; i < std::min(changes, k + group); ++i)
                change(i);
        }
    }

    Road& road_;
    std::vector<int>& ordinals_;
    const Pattern pattern_;
    const Options& options_;
    std::mt19937& random_;
    std::uniform_int_distribution<int> gap_{5000, 15000};
    std::atomic<bool> stop_{false};
};

int IntOption(int argc, char** argv, int& i)
{
    if (i + 1 >= argc)
        throw std::invalid_argument(std::string(argv[i]) + " needs a number");
    return std::stoi(argv[++i]);
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds")
            options.rounds = IntOption(argc, argv, i);
        else if (arg == "--isolated")
            options.isolated = IntOption(argc, argv, i);
        else if (arg == "--bursts")
            options.bursts = IntOption(argc, argv, i);
        else if (arg == "--burst-size")
            options.burstSize = IntOption(argc, argv, i);
        else
            throw std::invalid_argument("unknown option " + arg);
    }
    if (options.rounds < 1 || options.isolated < 1 || options.bursts < 1 || options.burstSize < 1)
        throw std::invalid_argument("every count must be at least 1");
    return options;
}

// "Windir" for the form's start-up search: a folder of its own with the library file in it.
class WindowsFolder {
public:
    WindowsFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "road-windir-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        path_ = pattern;
        fs::create_directories(path_ / "System32");
        std::ofstream(path_ / "System32" / "MMDevAPI.dll").put('x');
        setenv("Windir", path_.c_str(), 1);
    }
    ~WindowsFolder() { fs::remove_all(path_); }
    WindowsFolder(const WindowsFolder&) = delete;
    WindowsFolder& operator=(const WindowsFolder&) = delete;

private:
    fs::path path_;
};

// The machine's load over the last minute, as the kernel gives it.
std::string LoadAverage()
{
    std::string load = "?";
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// Processes events until both windows have been painted once.
bool WaitForFirstPaints(Road& a, Road& b)
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (a.Watch().Paints() == 0 || b.Watch().Paints() == 0) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

int Run(const Options& options)
{
    const WindowsFolder windowsFolder;
    simaudio::AudioService service;
    Check(service.Register(), "the simulated service does not register");
    simaudio::AddDefaultDevices(service);

    const std::string loadBefore = LoadAverage();
    FormRoad form(service);
    FloorRoad floor(form.Devices());
    if (!WaitForFirstPaints(form, floor)) {
        std::fprintf(stderr, "the windows were not painted\n");
        return 1;
    }

    const Pattern patterns[] = {Pattern::Isolated, Pattern::Burst};
    const char* patternNames[] = {"isolated", "burst"};
    std::map<std::pair<int, std::string>, std::vector<double>> latencies;
    std::map<const Road*, std::vector<int>> ordinals;
    ordinals[&form].assign(static_cast<std::size_t>(form.Devices()), 0);
    ordinals[&floor].assign(static_cast<std::size_t>(floor.Devices()), 0);
    std::mt19937 random(12345);

    for (int round = 0; round < options.rounds; ++round) {
        for (int p = 0; p < 2; ++p) {
            // Alternate which road goes first, so neither always follows the other.
            Road* order[2] = {&form, &floor};
            if ((round + p) % 2 == 1)
                std::swap(order[0], order[1]);
            for (Road* road : order) {
                Batch batch(*road, ordinals[road], patterns[p], options, random);
                std::vector<double> batchLatencies = batch.Run();
                if (batchLatencies.empty()) {
                    std::fprintf(stderr, "%s, %s: not every change was painted\n", road->Name(),
                                 patternNames[p]);
                    return 1;
                }
                auto& all = latencies[{p, road->Name()}];
                all.insert(all.end(), batchLatencies.begin(), batchLatencies.end());
            }
        }
    }

    std::printf("platform %s, %d devices, %d rounds of %d isolated changes and %d bursts of %d; "
                "load average %s before, %s after\n",
                qPrintable(QGuiApplication::platformName()), form.Devices(), options.rounds,
                options.isolated, options.bursts, options.burstSize, loadBefore.c_str(),
                LoadAverage().c_str());
    std::printf("%-9s %-6s %8s %12s %12s %14s %14s\n", "case", "road", "changes", "median_us",
                "p99_us", "median/floor", "p99/floor");
    for (int p = 0; p < 2; ++p) {
        const auto& floorLatencies = latencies[{p, floor.Name()}];
        const double floorMedian = Percentile(floorLatencies, 0.5);
        const double floorP99 = Percentile(floorLatencies, 0.99);
        for (const Road* road :
             {static_cast<const Road*>(&floor), static_cast<const Road*>(&form)}) {
            const auto& values = latencies[{p, road->Name()}];
            const double median = Percentile(values, 0.5);
            const double p99 = Percentile(values, 0.99);
            std::printf("%-9s %-6s %8zu %12.1f %12.1f %14.2f %14.2f\n", patternNames[p],
                        road->Name(), values.size(), median, p99, median / floorMedian,
                        p99 / floorP99);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Options options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr,
                     "%s\nusage: %s [--rounds N] [--isolated N] [--bursts N] "
                     "[--burst-size N]\n",
                     error.what(), argv[0]);
        return 2;
    }
    int toolkitArgc = 1;
    TApplication application(toolkitArgc, argv);
    application.Initialize();
    application.SetMainFormOnTaskbar(true);
    SetWin32Version(6, 1);
    try {
        return Run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
