// The endpoint library of the program's Windows folder as the platform's COM loads it: these
// tests run from the program's own folder, so the library they meet is the one the program
// meets, and whether it is loaded shows in the process's mappings.
#pragma once

#include "MappedFiles.h"

#include "ComObj.h"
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

    static TComPtr<VolumeCallback> Make(Handler handler)
    {
        return TComPtr<VolumeCallback>(new VolumeCallback(std::move(handler)));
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
    TComPtr<IMMDeviceEnumerator> enumerator;
    TComPtr<IMMDevice> device;
    TComPtr<IAudioEndpointVolume> volume;

    HRESULT Open()
    {
        HRESULT result = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IMMDeviceEnumerator, enumerator.receive_vpp());
        if (SUCCEEDED(result))
            result = enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, device.receive());
        if (SUCCEEDED(result))
            result = device->Activate(IID_IAudioEndpointVolume, CLSCTX_INPROC_SERVER, nullptr,
                                      volume.receive_vpp());
        return result;
    }
    void Reset()
    {
        volume.reset();
        device.reset();
        enumerator.reset();
    }
};
