// The platform calls that the simulated service answers for the system under test: which were
// made, in what order, on which device, and which should fail.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace simaudio {

enum class Call {
    CreateEnumerator,        // the class factory's CreateInstance (reached by CoCreateInstance)
    EnumAudioEndpoints,      // argument: the state mask
    GetDefaultAudioEndpoint, // device: the default render endpoint; argument: the role
    CollectionGetCount,
    CollectionItem, // device: the one at that index, if any; argument: the index
    DeviceGetId,
    OpenPropertyStore,      // argument: the access mode
    GetValue,               // IPropertyStore::GetValue
    ActivateSessionManager, // the Activate* calls: argument is the class context
    ActivateMeter,
    ActivateAudioClient,
    ActivateEndpointVolume,
    ActivateOther, // any interface the device does not offer
    GetSimpleAudioVolume,
    GetAudioSessionControl,
    RegisterSessionNotification,
    UnregisterSessionNotification,
    GetMixFormat,
    RegisterControlChangeNotify,
    UnregisterControlChangeNotify,
    GetMasterVolumeLevelScalar,
    SetMasterVolumeLevelScalar,
    GetMute, // IAudioEndpointVolume::GetMute
    SetMute, // IAudioEndpointVolume::SetMute
};

std::string_view CallName(Call call);
std::ostream& operator<<(std::ostream& out, Call call);

struct CallRecord {
    Call call;
    std::optional<std::uint32_t> device;
    std::uint32_t argument = 0;

    friend bool operator==(const CallRecord&, const CallRecord&) = default;
};
std::ostream& operator<<(std::ostream& out, const CallRecord& record);

// Thread-safe: the system calls on its thread, the notification thread and tests on theirs.
class CallLedger {
public:
    // Notes the call and answers the result it was told to fail with, or S_OK. A fault for the
    // device in question wins over one for every device.
    HRESULT Record(Call call, std::optional<std::uint32_t> device, std::uint32_t argument);

    // Without a device the fault applies to every device and to the calls that concern none;
    // S_OK for one device exempts it from such a fault.
    void Fail(Call call, HRESULT result, std::optional<std::uint32_t> device);
    // The same, once `passing` more such calls have succeeded.
    void FailAfter(Call call, HRESULT result, std::size_t passing,
                   std::optional<std::uint32_t> device);
    void ClearFaults();

    // Keeps `action` for the next call of that kind on that device; TakeAction hands it out once.
    void When(Call call, std::uint32_t device, std::function<void()> action);
    std::function<void()> TakeAction(Call call, std::optional<std::uint32_t> device);

    // Without a device: the calls on every device and on none.
    std::size_t Count(Call call, std::optional<std::uint32_t> device) const;
    std::vector<CallRecord> Journal() const;
    void Clear();

private:
    using FaultKey = std::pair<Call, std::optional<std::uint32_t>>;

    struct Fault {
        HRESULT result;
        std::size_t passing; // calls still let through before the fault applies
    };

    HRESULT FaultFor(Call call, std::optional<std::uint32_t> device);
    static HRESULT Apply(Fault& fault);

    mutable std::mutex mutex_;
    std::map<FaultKey, Fault> faults_;
    std::map<std::pair<Call, std::uint32_t>, std::function<void()>> actions_;
    std::vector<CallRecord> journal_;
};

} // namespace simaudio
