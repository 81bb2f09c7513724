// A thread in COM with a simulated audio service registered, and callback objects that record
// what the service tells them.
#pragma once

#include "AudioService.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace simtest {

using simaudio::ComRef;

// A reference count that tests can read; the object itself lives on the test's stack, so a
// missing AddRef shows as a count below 1 rather than as a crash.
template <class Interface> class CountedCallback : public Interface {
public:
    // Answers for IUnknown and for the one interface that Iid() names. The out pointer is cleared
    // before the check, so a refused caller gets null along with E_NOINTERFACE. Success adds a
    // reference that the caller must release.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, Iid()))
            return E_NOINTERFACE;
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Reaching zero deletes nothing, since the test owns the object. The count only records what
    // callers did.
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    // Besides the test's own.
    long ForeignReferences() const { return static_cast<long>(references_.load()) - 1; }

protected:
    // Supplied by the derived class, because the template cannot work out the IID from Interface.
    // QueryInterface compares against it.
    virtual const IID& Iid() const = 0;

private:
    // Starts at 1 for the test's own hold, so ForeignReferences() is 0 at first. After one AddRef
    // the count is 2 and it gives 1. One Release too many leaves 0 and gives -1, because the cast
    // to long comes before the subtraction.
    std::atomic<ULONG> references_{1};
};

// One notification, copied in full so that it can be read after the callback has returned.
struct EndpointReport {
    std::thread::id thread;
    GUID context;
    BOOL muted;
    float masterVolume;
    std::vector<float> channelVolumes;
};

class FakeEndpointCallback final : public CountedCallback<IAudioEndpointVolumeCallback> {
public:
    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA notify) override
    {
        // The structure declares afChannelVolumes with a single element, but nChannels values
        // follow in memory. The copy therefore runs over a pointer range: with nChannels of 2 it
        // takes volumes[0] and volumes[1].
        const float* volumes = notify->afChannelVolumes;
        EndpointReport report{std::this_thread::get_id(), notify->guidEventContext, notify->bMuted,
                              notify->fMasterVolume,
                              std::vector<float>(volumes, volumes + notify->nChannels)};
        {
            // The lock ends with this block, before onNotify runs. A hook may thus call Reports(),
            // which takes the same non-recursive mutex, and will find this report already there.
            std::lock_guard lock(mutex_);
            reports_.push_back(std::move(report));
        }
        if (onNotify)
            onNotify();
        return S_OK;
    }

    std::vector<EndpointReport> Reports() const
    {
        // Returns a copy made under the lock, so a test can go through it while the service adds
        // more reports.
        std::lock_guard lock(mutex_);
        return reports_;
    }

    // Runs on the notification thread after each report is recorded; set before registering.
    std::function<void()> onNotify;

protected:
    const IID& Iid() const override { return IID_IAudioEndpointVolumeCallback; }

private:
    mutable std::mutex mutex_;
    std::vector<EndpointReport> reports_;
};

// `kind` tells which of the other fields carry news; the rest hold neutral values. Record's
// callers fill this by position, so the order of the fields matters.
struct SessionReport {
    enum class Kind { Volume, State, DisplayName } kind;
    std::thread::id thread;
    float volume = 0.0f;
    BOOL mute = FALSE;
    AudioSessionState state = AudioSessionStateInactive;
    GUID context{};
};

class FakeSessionEvents final : public CountedCallback<IAudioSessionEvents> {
public:
    HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR, LPCGUID context) override
    {
        // The new name is not kept, only that it changed and in which context. The context is
        // dereferenced here, so it must not be null.
        return Record({SessionReport::Kind::DisplayName, std::this_thread::get_id(), 0.0f, FALSE,
                       AudioSessionStateInactive, *context});
    }
    HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float volume, BOOL mute,
                                                    LPCGUID context) override
    {
        return Record({SessionReport::Kind::Volume, std::this_thread::get_id(), volume, mute,
                       AudioSessionStateInactive, *context});
    }
    HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD, float[], DWORD, LPCGUID) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState state) override
    {
        // OnStateChanged is given no event context, so an all-zero GUID fills the field.
        return Record(
            {SessionReport::Kind::State, std::this_thread::get_id(), 0.0f, FALSE, state, GUID{}});
    }
    HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason) override
    {
        return S_OK;
    }

    std::vector<SessionReport> Reports() const
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }

protected:
    const IID& Iid() const override { return IID_IAudioSessionEvents; }

private:
    HRESULT Record(SessionReport report)
    {
        std::lock_guard lock(mutex_);
        reports_.push_back(report);
        return S_OK;
    }

    mutable std::mutex mutex_;
    std::vector<SessionReport> reports_;
};

class ComApartment {
public:
    // COM is entered per thread, so the object must be destroyed on the thread that made it.
    ComApartment() : result_(CoInitialize(nullptr)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        // S_FALSE, for a thread already in COM, counts as success and needs its own
        // CoUninitialize. A failed CoInitialize must not be balanced.
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

class SimServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // COM or the service.
        ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
        ASSERT_EQ(service.Register(), S_OK);
    }

    std::uint32_t AddNamedDevice(const std::u16string& name, DWORD state = DEVICE_STATE_ACTIVE)
    {
        simaudio::DeviceDescription described;
        described.friendlyName = name;
        described.state = state;
        return service.AddDevice(std::move(described));
    }

    ComRef<IMMDeviceEnumerator> CreateEnumerator()
    {
        void* enumerator = nullptr;
        const HRESULT result =
            CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IMMDeviceEnumerator, &enumerator);
        // EXPECT reports a failure but lets the helper go on to return its result; the same holds
        // for the helpers below.
        EXPECT_EQ(result, S_OK);
        // The out pointer arrives with a reference already counted for the caller, and Adopt takes
        // that one over.
        return ComRef<IMMDeviceEnumerator>::Adopt(static_cast<IMMDeviceEnumerator*>(enumerator));
    }

    ComRef<IMMDeviceCollection> ActiveDevices(IMMDeviceEnumerator& enumerator)
    {
        IMMDeviceCollection* out = nullptr;
        // Inactive devices are left out, so a position in this collection need not be the device's
        // number.
        EXPECT_EQ(enumerator.EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &out), S_OK);
        return ComRef<IMMDeviceCollection>::Adopt(out);
    }

    ComRef<IMMDevice> Item(IMMDeviceCollection& collection, UINT index)
    {
        IMMDevice* device = nullptr;
        EXPECT_EQ(collection.Item(index, &device), S_OK);
        return ComRef<IMMDevice>::Adopt(device);
    }

    // Device number `device`, found by enumerating everything.
    ComRef<IMMDevice> Device(std::uint32_t device)
    {
        const auto enumerator = CreateEnumerator();
        IMMDeviceCollection* all = nullptr;
        // Asks for devices in every state so that a number can serve as a position: an inactive
        // device 0 still takes its place, and device 1 stays at index 1.
        EXPECT_EQ(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATEMASK_ALL, &all), S_OK);
        const auto collection = ComRef<IMMDeviceCollection>::Adopt(all);
        return Item(*collection.Get(), device);
    }

    // `iid` must be the IID of Interface, since the cast from void* checks nothing.
    template <class Interface> ComRef<Interface> Activate(IMMDevice& device, const IID& iid)
    {
        void* object = nullptr;
        EXPECT_EQ(device.Activate(iid, CLSCTX_INPROC_SERVER, nullptr, &object), S_OK);
        return ComRef<Interface>::Adopt(static_cast<Interface*>(object));
    }

    ComRef<IAudioEndpointVolume> EndpointVolume(std::uint32_t device)
    {
        // The temporary device reference lasts until the end of the full expression, so the device
        // is held throughout the Activate call.
        return Activate<IAudioEndpointVolume>(*Device(device).Get(), IID_IAudioEndpointVolume);
    }

    ComRef<IAudioSessionControl> SessionControl(std::uint32_t device)
    {
        const auto manager =
            Activate<IAudioSessionManager>(*Device(device).Get(), IID_IAudioSessionManager);
        IAudioSessionControl* control = nullptr;
        // A null session GUID selects the default session.
        EXPECT_EQ(manager->GetAudioSessionControl(nullptr, 0, &control), S_OK);
        return ComRef<IAudioSessionControl>::Adopt(control);
    }

private:
    ComApartment apartment_; // entered before the service registers, left after it is gone

protected:
    // Outlive the service, which releases whatever registrations are left when it goes.
    FakeEndpointCallback endpointEvents;
    FakeEndpointCallback otherEndpointEvents;
    FakeSessionEvents sessionEvents;
    // Members are destroyed in reverse order of declaration, so this one must stay below the
    // callbacks and the apartment.
    simaudio::AudioService service;
};

} // namespace simtest
