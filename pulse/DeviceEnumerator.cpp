// IMMDeviceEnumerator and IMMDeviceCollection: the server's sinks as render endpoints.
#include "PulseObjects.h"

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
    // model has them.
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
        *devices =
            MakeDeviceCollection(SharedConnection(), Server().Model().Names(stateMask)).Detach();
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
    DeviceCollection(ConnectionPtr connection, std::vector<std::string> sinks)
        : PulseObject(std::move(connection), IID_IMMDeviceCollection, "IMMDeviceCollection"),
          sinks_(std::move(sinks))
    {
    }

    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        *count = static_cast<UINT>(sinks_.size());
        return S_OK;
    }

    // A sink that has gone since keeps its place; its device answers that it is gone.
    HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) override
    {
        if (!device)
            return E_POINTER;
        *device = nullptr;
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        if (index >= sinks_.size())
            return E_INVALIDARG;
        *device = MakeDevice(SharedConnection(), sinks_[index]).Detach();
        return S_OK;
    }

private:
    const std::vector<std::string> sinks_;
};

} // namespace

ComRef<IMMDeviceEnumerator> MakeDeviceEnumerator(ConnectionPtr connection)
{
    return comserver::MakeObject<DeviceEnumerator>(std::move(connection));
}

ComRef<IMMDeviceCollection> MakeDeviceCollection(ConnectionPtr connection,
                                                 std::vector<std::string> sinks)
{
    return comserver::MakeObject<DeviceCollection>(std::move(connection), std::move(sinks));
}

} // namespace pulse
