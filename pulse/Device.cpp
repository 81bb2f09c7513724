// IMMDevice: one sink, its identity and properties, and the interfaces it activates.
#include "PulseObjects.h"
#include "WideText.h"

#include "utf.h"

#include <mutex>

namespace pulse {

namespace {

// The class context and activation parameters are taken as given: every object lives in this
// process.
ComRef<IUnknown> Activated(const ConnectionPtr& connection, const std::string& sink, REFIID iid)
{
    const auto as = [](auto object) { return ComRef<IUnknown>::Adopt(object.Detach()); };
    if (IsEqualIID(iid, IID_IAudioClient))
        return as(MakeAudioClient(connection, sink));
    if (IsEqualIID(iid, IID_IAudioEndpointVolume))
        return as(MakeEndpointVolume(connection, sink));
    if (IsEqualIID(iid, IID_IAudioMeterInformation))
        return as(MakePeakMeter(connection, sink));
    if (IsEqualIID(iid, IID_IAudioSessionManager))
        return as(MakeSessionManager(connection, sink));
    return {};
}

class Device final : public PulseObject<IMMDevice> {
public:
    Device(ConnectionPtr connection, std::string sink)
        : PulseObject(std::move(connection), IID_IMMDevice, "IMMDevice", sink),
          sink_(std::move(sink)), id_(utf::ToUtf16(sink_))
    {
    }

    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (const HRESULT result = ReadSink(sink_, [](const SinkFacts&) {}); FAILED(result))
            return result;
        const ComRef<IUnknown> activated = Activated(SharedConnection(), sink_, iid);
        if (!activated)
            return E_NOINTERFACE;
        return activated->QueryInterface(iid, object);
    }

    // The properties are read-only, as a device's are to a program without administrator
    // rights. While the model's generation stays (and with it the sink and its friendly name),
    // every call gets the same store.
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** store) override
    {
        if (!store)
            return E_POINTER;
        *store = nullptr;
        if (access != STGM_READ)
            return E_ACCESSDENIED;
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        // Read before the friendly name: a store is never tagged newer than the name it shows.
        const std::uint64_t generation = Server().Model().Generation();
        std::lock_guard lock(mutex_);
        if (!store_ || storeGeneration_ != generation) {
            std::shared_ptr<const std::u16string> friendlyName;
            if (const HRESULT result = ReadSink(
                    sink_, [&](const SinkFacts& sink) { friendlyName = sink.friendlyName; });
                FAILED(result))
                return result;
            store_ = MakePropertyStore(SharedConnection(), sink_, std::move(friendlyName));
            storeGeneration_ = generation;
        }
        *store = store_.Share().Detach();
        return S_OK;
    }

    // The sink's name.
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override
    {
        if (!id)
            return E_POINTER;
        *id = nullptr;
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        *id = comserver::CopyToTaskMemory(id_);
        return *id ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE GetState(DWORD*) override { return E_NOTIMPL; }

private:
    const std::string sink_;
    const std::u16string id_;
    std::mutex mutex_;
    ComRef<IPropertyStore> store_; // the last one opened, at the model's storeGeneration_
    std::uint64_t storeGeneration_ = 0;
};

} // namespace

ComRef<IMMDevice> MakeDevice(ConnectionPtr connection, std::string sink)
{
    return comserver::MakeObject<Device>(std::move(connection), std::move(sink));
}

} // namespace pulse
