// The endpoint library of the program's Windows folder as the platform's COM loads it: these
// tests run from the program's own folder, so the library they meet is the one the program
// meets, and whether it is loaded shows in the process's mappings.
#pragma once

#include "MappedFiles.h"

#include "MMDevApi.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

inline const std::string kLibrary = BUILT_WINDOWS_FOLDER "/System32/MMDevAPI.dll";

// The calling thread in COM, in the multithreaded apartment, for as long as this lives.
class ComEntry {
public:
    ComEntry() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComEntry()
    {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ComEntry(const ComEntry&) = delete;
    ComEntry& operator=(const ComEntry&) = delete;
    HRESULT Result() const { return result_; }

private:
    const HRESULT result_;
};

// A counted reference of the test's own.
template <class T> class Held {
public:
    Held() = default;
    explicit Held(T* object) : p_(object) {}
    Held(Held&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Held& operator=(Held&& other) noexcept
    {
        Reset();
        p_ = std::exchange(other.p_, nullptr);
        return *this;
    }
    ~Held() { Reset(); }
    void Reset()
    {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    void** Out()
    {
        Reset();
        return reinterpret_cast<void**>(&p_);
    }
    T** Receive()
    {
        Reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

// A one-way signal between threads, waited for with a bound far above what it takes.
class Signal {
public:
    void Raise()
    {
        {
            std::lock_guard lock(mutex_);
            raised_ = true;
        }
        changed_.notify_all();
    }
    bool Wait(std::chrono::milliseconds bound = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// A volume callback of the program's kind: counted, freed with its last reference wherever that
// goes, and calling what the test gives it on every notification.
class VolumeCallback final : public IAudioEndpointVolumeCallback {
public:
    using Handler = std::function<void(const AUDIO_VOLUME_NOTIFICATION_DATA&)>;

    static Held<VolumeCallback> Make(Handler handler)
    {
        return Held<VolumeCallback>(new VolumeCallback(std::move(handler)));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (!IsEqualIID(riid, IID_IUnknown) &&
            !IsEqualIID(riid, IID_IAudioEndpointVolumeCallback)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IAudioEndpointVolumeCallback*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override
    {
        handler_(*data);
        return S_OK;
    }

private:
    explicit VolumeCallback(Handler handler) : handler_(std::move(handler)) {}

    std::atomic<ULONG> references_{1};
    const Handler handler_;
};

// The default endpoint's volume control, through a new enumerator.
struct EndpointVolume {
    Held<IMMDeviceEnumerator> enumerator;
    Held<IMMDevice> device;
    Held<IAudioEndpointVolume> volume;

    HRESULT Open()
    {
        HRESULT result = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IMMDeviceEnumerator, enumerator.Out());
        if (SUCCEEDED(result))
            result = enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, device.Receive());
        if (SUCCEEDED(result))
            result = device->Activate(IID_IAudioEndpointVolume, CLSCTX_INPROC_SERVER, nullptr,
                                      volume.Out());
        return result;
    }
    void Reset()
    {
        volume.Reset();
        device.Reset();
        enumerator.Reset();
    }
};
