// IMMDeviceEnumerator and IMMDeviceCollection: the server's sinks as render endpoints.
#include "PulseObjects.h"

#include <mutex>

namespace pulse {

namespace {

bool ValidRole(ERole role)
{
    return role == eConsole || role == eMultimedia || role == eCommunications;
}

class DeviceEnumerator final : public PulseObject<IMMDeviceEnumerator> {
public:
    explicit DeviceEnumerator(ConnectionPtr connection)
        : PulseObject(std::move(connection), IID_IMMDeviceEnumerator, "IMMDeviceEnumerator")
    {
    }

    // Render endpoints only: the sinks in the server's index order, by state, as the connection's
    // model has them. While they stay as they are, every call gets the same collection.
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD stateMask,
                                                 IMMDeviceCollection** devices) override
    {
        if (!devices)
            return E_POINTER;
        *devices = nullptr;
        if (flow != eRender)
            return flow == eCapture || flow == eAll ? E_NOTIMPL : E_INVALIDARG;
        if (stateMask == 0 || (stateMask & ~DEVICE_STATEMASK_ALL) != 0)
            return E_INVALIDARG;
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        CollectionCache& cache = Server().Collections();
        if (ComRef<IMMDeviceCollection> kept =
                cache.Find(stateMask, Server().Model().Generation())) {
            *devices = kept.Detach();
            return S_OK;
        }
        *devices = MakeDeviceCollection(SharedConnection(), stateMask).Detach();
        return S_OK;
    }

    // The server has one default sink, for every role.
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role,
                                                      IMMDevice** endpoint) override
    {
        if (!endpoint)
            return E_POINTER;
        *endpoint = nullptr;
        if (flow != eRender)
            return flow == eCapture ? E_NOTIMPL : E_INVALIDARG;
        if (!ValidRole(role))
            return E_INVALIDARG;
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        std::optional<std::string> sink = Server().Model().DefaultSink();
        if (!sink)
            return kElementNotFound;
        *endpoint = MakeDevice(SharedConnection(), std::move(*sink)).Detach();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    UnregisterEndpointNotificationCallback(IMMNotificationClient*) override
    {
        return E_NOTIMPL;
    }
};

class DeviceCollection final : public PulseObject<IMMDeviceCollection> {
public:
    // The sinks of the model now, kept for the enumerations that follow while the model's
    // generation stays.
    DeviceCollection(ConnectionPtr connection, DWORD stateMask)
        : PulseObject(std::move(connection), IID_IMMDeviceCollection, "IMMDeviceCollection")
    {
        std::uint64_t generation = 0;
        sinks_ = Server().Model().Names(stateMask, generation);
        devices_.resize(sinks_.size());
        Server().Collections().Keep(this, stateMask, generation);
    }
    ~DeviceCollection() override { Server().Collections().Forget(this); }

    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        *count = static_cast<UINT>(sinks_.size());
        return S_OK;
    }

    // A sink that has gone since keeps its place; its device answers that it is gone. Each
    // index has one device, made when it is first asked for.
    HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) override
    {
        if (!device)
            return E_POINTER;
        *device = nullptr;
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        if (index >= sinks_.size())
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        if (!devices_[index])
            devices_[index] = MakeDevice(SharedConnection(), sinks_[index]);
        *device = devices_[index].Share().Detach();
        return S_OK;
    }

private:
    std::vector<std::string> sinks_; // fixed once made
    std::mutex mutex_;
    std::vector<ComRef<IMMDevice>> devices_;
};

} // namespace

ComRef<IMMDeviceEnumerator> MakeDeviceEnumerator(ConnectionPtr connection)
{
    return comserver::MakeObject<DeviceEnumerator>(std::move(connection));
}

ComRef<IMMDeviceCollection> MakeDeviceCollection(ConnectionPtr connection, DWORD stateMask)
{
    return comserver::MakeObject<DeviceCollection>(std::move(connection), stateMask);
}

} // namespace pulse
