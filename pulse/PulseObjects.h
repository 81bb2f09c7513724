// Makers of the objects that the PulseAudio service hands out, one per endpoint interface. An
// endpoint is a sink, known by its name; each object keeps its connection alive and answers for
// one sink (the enumerator and the collection for all of them).
#pragma once

#include "ComObject.h"
#include "ComRef.h"
#include "Connection.h"
#include "MMDevApi.h"

#include <memory>
#include <string>
#include <vector>

namespace pulse {

using comserver::ComRef;
using ConnectionPtr = std::shared_ptr<Connection>;

ComRef<IMMDeviceEnumerator> MakeDeviceEnumerator(ConnectionPtr connection);
// A snapshot of the model's sinks whose state is in `stateMask`, in the server's order, fixed
// for the collection's life.
ComRef<IMMDeviceCollection> MakeDeviceCollection(ConnectionPtr connection, DWORD stateMask);
ComRef<IMMDevice> MakeDevice(ConnectionPtr connection, std::string sink);
ComRef<IPropertyStore> MakePropertyStore(ConnectionPtr connection, const std::string& sink,
                                         std::shared_ptr<const std::u16string> friendlyName);
ComRef<IAudioClient> MakeAudioClient(ConnectionPtr connection, std::string sink);
ComRef<IAudioEndpointVolume> MakeEndpointVolume(ConnectionPtr connection, std::string sink);
ComRef<IAudioMeterInformation> MakePeakMeter(ConnectionPtr connection, std::string sink);
ComRef<IAudioSessionManager> MakeSessionManager(ConnectionPtr connection, std::string sink);
ComRef<IAudioSessionControl> MakeSessionControl(ConnectionPtr connection, std::string sink);
ComRef<ISimpleAudioVolume> MakeSessionVolume(ConnectionPtr connection, std::string sink);

// The base of every object above: its connection kept alive, and a place on the connection's
// account of live objects, named after its interface and sink ("IMMDevice[speakers]").
template <class Interface> class PulseObject : public comserver::ComObject<Interface> {
protected:
    PulseObject(ConnectionPtr connection, const IID& iid, const char* interfaceName,
                const std::string& sink = {})
        : comserver::ComObject<Interface>(iid, connection->Account(),
                                          LiveName(interfaceName, sink)),
          connection_(std::move(connection))
    {
    }

    Connection& Server() const { return *connection_; }
    const ConnectionPtr& SharedConnection() const { return connection_; }
    // S_OK, or kServiceNotRunning once the server is gone.
    HRESULT Available() const { return connection_->Lost() ? kServiceNotRunning : S_OK; }
    // Gives `read` the sink as the connection's model has it, under the model's lock:
    // kDeviceInvalidated when the server has no sink of that name (any more), kServiceNotRunning
    // once the server is gone.
    template <class Read> HRESULT ReadSink(const std::string& sink, Read read) const
    {
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        return connection_->Model().ReadSink(sink, read) ? S_OK : kDeviceInvalidated;
    }

private:
    static std::string LiveName(const char* interfaceName, const std::string& sink)
    {
        return sink.empty() ? interfaceName : interfaceName + ("[" + sink + "]");
    }

    const ConnectionPtr connection_;
};

} // namespace pulse
