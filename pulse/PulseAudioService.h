// The endpoint audio service over PulseAudio: the sound server's sinks as render endpoints behind
// the endpoint audio interfaces, registered with COM as the class of CLSID_MMDeviceEnumerator.
//
// - Endpoints: the sinks in the server's index order; a sink whose active port is unavailable
//   (an unplugged jack) is not active. Id: the sink's name; friendly name: its description on
//   one line (control characters as spaces), or its name when the description is empty. The
//   default endpoint, for every role: the server's default sink.
// - The server as the connection knows it: every sink and the default sink are read once when
//   it connects and kept current by the subscription. Enumeration, property stores, mix
//   formats, volume and mute readings, a session's state and the default endpoint answer from
//   it without asking the server, never showing a state older than a report already delivered;
//   changes go to the server, and once a setter returns its readings show the change.
// - Mix format: the sink's sample format and channel map, as WAVE_FORMAT_EXTENSIBLE.
// - Volume: the master scalar is the loudest channel's volume over PA_VOLUME_NORM, above 1.0
//   where the server amplifies, as its own tools show it; mute is the sink's. One subscription
//   to the server's sink, sink-input and server events: a real change of a sink's volume or
//   mute calls OnNotify of every callback registered with the sink, on the connection's
//   notification thread and outside every lock, with the setter's event context for a change
//   made through the service and GUID_NULL for any other.
// - Meter: the peaks of a peak-detecting record stream on the sink's monitor.
// - Sessions: the process's default session on each sink. Its volume and mute go to every
//   stream the process plays there, and it is active while one of them plays.
// - Methods the system never calls answer E_NOTIMPL.
//
// The first enumerator connects; later ones share the connection, and one made after the server
// was lost connects anew. No call waits for the server longer than the bound: a server that
// does not answer in time counts as gone, and once it is gone every call of an object made on
// that connection answers AUDCLNT_E_SERVICE_NOT_RUNNING.
#pragma once

#include "ClassRegistration.h"
#include "MMDevApi.h"
#include "ServiceOptions.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pulse {

class ServerLink;

class AudioService {
public:
    explicit AudioService(ServiceOptions options = {});
    AudioService(const AudioService&) = delete;
    AudioService& operator=(const AudioService&) = delete;
    // Revokes the class object and ends the connection; objects still held then answer every
    // call with AUDCLNT_E_SERVICE_NOT_RUNNING.
    ~AudioService();

    // Registers the class object from the calling thread, which must have entered COM; S_FALSE
    // when it is registered already. Revoking, the destructor's included, belongs on the same
    // thread.
    HRESULT Register() { return registration_.Register(); }
    void Revoke() { registration_.Revoke(); }

    // What is still held: the objects handed out and not released, by interface and sink, and
    // the callbacks registered with the current connection.
    std::size_t LiveObjects() const;
    std::vector<std::string> LiveObjectNames() const;
    std::size_t Registrations() const;

private:
    const std::shared_ptr<ServerLink> link_;
    comserver::ClassRegistration registration_;
};

} // namespace pulse
