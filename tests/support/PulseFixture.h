// A thread in COM with the PulseAudio endpoint service registered and aimed at a sound server of
// the test's own, and callbacks that record what the service tells them.
#pragma once

#include "PulseAudioService.h"
#include "AudioResults.h"
#include "ComObj.h"
#include "ComObject.h"
#include "PrivatePulseServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using comserver::kServiceNotRunning;

// One OnNotify as the callback saw it.
struct VolumeReport {
    GUID context;
    bool muted;
    float master;
    std::vector<float> channels;
    std::thread::id thread;
};

// Records every notification; `during`, when set, runs inside OnNotify after the recording.
class RecordingVolumeCallback final : public comserver::ComObject<IAudioEndpointVolumeCallback> {
public:
    RecordingVolumeCallback() : ComObject(IID_IAudioEndpointVolumeCallback) {}

    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override
    {
        {
            std::lock_guard lock(mutex_);
            reports_.push_back({data->guidEventContext, data->bMuted != FALSE, data->fMasterVolume,
                                std::vector<float>(data->afChannelVolumes,
                                                   data->afChannelVolumes + data->nChannels),
                                std::this_thread::get_id()});
        }
        changed_.notify_all();
        if (during)
            during();
        return S_OK;
    }

    // Waits until `count` reports are there, or a generous time has passed.
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return reports_.size() >= count; });
    }
    std::vector<VolumeReport> Reports() const
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }

    std::function<void()> during;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<VolumeReport> reports_;
};

// Records the session events that carry something.
class RecordingSessionEvents final : public comserver::ComObject<IAudioSessionEvents> {
public:
    struct Volume {
        float volume;
        bool mute;
        GUID context;
    };

    RecordingSessionEvents() : ComObject(IID_IAudioSessionEvents) {}

    HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float volume, BOOL mute,
                                                    LPCGUID context) override
    {
        Record([&] { volumes_.push_back({volume, mute != FALSE, context ? *context : GUID{}}); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason reason) override
    {
        Record([&] { disconnects_.push_back(reason); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD, float[], DWORD, LPCGUID) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState state) override
    {
        Record([&] { states_.push_back(state); });
        return S_OK;
    }

    bool WaitFor(const std::function<bool(const std::vector<Volume>&,
                                          const std::vector<AudioSessionDisconnectReason>&)>& done)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return done(volumes_, disconnects_); });
    }
    std::vector<Volume> Volumes() const
    {
        std::lock_guard lock(mutex_);
        return volumes_;
    }
    // Waits until `count` state changes are there.
    std::vector<AudioSessionState> States(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return states_.size() >= count; });
        return states_;
    }

private:
    template <class F> void Record(F record)
    {
        {
            std::lock_guard lock(mutex_);
            record();
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Volume> volumes_;
    std::vector<AudioSessionDisconnectReason> disconnects_;
    std::vector<AudioSessionState> states_;
};

// Polls `read` until `done` holds for what it gives, or a generous time has passed: for what the
// service learns from the server's events, with no report to wait for.
template <class Read, class Done> bool Eventually(Read read, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(read())) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

template <class Object> TComPtr<Object> MakeRecorder()
{
    return TComPtr<Object>(new Object);
}

// On top of `Base`, a test fixture.
template <class Base> class PulseFixtureOn : public Base {
protected:
    // Short enough to keep the tests of a server that stops answering quick, long enough for a
    // loaded machine.
    static constexpr std::chrono::milliseconds kBound{2000};

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
        Base::SetUp();
    }

    // Starts a server of the kind given with these sinks and aims the service at it.
    template <class Server = pulse_test::PrivatePulseServer>
    Server& Start(const std::vector<pulse_test::NullSink>& sinks,
                  const std::string& defaultSink = {})
    {
        auto started = std::make_unique<Server>(sinks, defaultSink);
        Server& server = *started;
        server_ = std::move(started);
        AimAt(server.Address());
        return server;
    }

    // (Re)registers the service, aimed at `address`.
    void AimAt(const std::string& address)
    {
        service_.reset();
        service_.emplace(pulse::ServiceOptions{address, "AudioDiag tests", kBound});
        ASSERT_EQ(service_->Register(), S_OK);
    }

    pulse_test::PrivateSoundServer& Server() { return *server_; }
    pulse::AudioService& Service() { return *service_; }

    HRESULT CreateEnumerator(TComPtr<IMMDeviceEnumerator>& enumerator)
    {
        return CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IMMDeviceEnumerator, enumerator.receive_vpp());
    }
    TComPtr<IMMDeviceEnumerator> Enumerator()
    {
        TComPtr<IMMDeviceEnumerator> enumerator;
        EXPECT_EQ(CreateEnumerator(enumerator), S_OK);
        return enumerator;
    }
    // The active render endpoint at `index`.
    TComPtr<IMMDevice> Device(UINT index)
    {
        TComPtr<IMMDeviceCollection> devices;
        EXPECT_EQ(Enumerator()->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, devices.receive()),
                  S_OK);
        TComPtr<IMMDevice> device;
        if (devices) {
            EXPECT_EQ(devices->Item(index, device.receive()), S_OK);
        }
        return device;
    }
    template <class Interface> TComPtr<Interface> Activate(IMMDevice* device, REFIID iid)
    {
        TComPtr<Interface> activated;
        EXPECT_EQ(device->Activate(iid, CLSCTX_INPROC_SERVER, nullptr, activated.receive_vpp()),
                  S_OK);
        return activated;
    }

    // Everything handed out has been given back.
    void ExpectAllReleased()
    {
        EXPECT_EQ(service_->LiveObjects(), 0u)
            << testing::PrintToString(service_->LiveObjectNames());
        EXPECT_EQ(service_->Registrations(), 0u);
    }

private:
    TComApartment apartment_; // entered first, left last (after the base's members)
    std::unique_ptr<pulse_test::PrivateSoundServer> server_;
    std::optional<pulse::AudioService> service_; // goes before the server
};

using PulseFixture = PulseFixtureOn<testing::Test>;
