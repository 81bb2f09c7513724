/*
 * Keeps a locked record of calls and decides how each one is answered. Record appends to the
 * journal and looks up a planned fault under one lock, so journal order and fault countdowns
 * agree. Planned actions are stored separately and are taken out by TakeAction, which leaves
 * running them to the caller. Journal, faults and actions share one mutex, but clearing faults or
 * the journal leaves the other two alone.
 */
#include "SimCalls.h"

#include <algorithm>
#include <array>

namespace simaudio {

namespace {

// Indexed by the numeric value of Call, so the order must match the enum. The assertion below
// compares only the sizes and would not notice two swapped names.
constexpr std::array kCallNames{
    "CreateEnumerator",
    "EnumAudioEndpoints",
    "GetDefaultAudioEndpoint",
    "CollectionGetCount",
    "CollectionItem",
    "DeviceGetId",
    "OpenPropertyStore",
    "GetValue",
    "ActivateSessionManager",
    "ActivateMeter",
    "ActivateAudioClient",
    "ActivateEndpointVolume",
    "ActivateOther",
    "GetSimpleAudioVolume",
    "GetAudioSessionControl",
    "RegisterSessionNotification",
    "UnregisterSessionNotification",
    "GetMixFormat",
    "RegisterControlChangeNotify",
    "UnregisterControlChangeNotify",
    "GetMasterVolumeLevelScalar",
    "SetMasterVolumeLevelScalar",
    "GetMute",
    "SetMute",
};
static_assert(kCallNames.size() == static_cast<std::size_t>(Call::SetMute) + 1);

} // namespace

std::string_view CallName(Call call)
{
    return kCallNames.at(static_cast<std::size_t>(call));
}

std::ostream& operator<<(std::ostream& out, Call call)
{
    return out << CallName(call);
}

std::ostream& operator<<(std::ostream& out, const CallRecord& record)
{
    out << record.call;
    if (record.device)
        out << " on device " << *record.device;
    return out << " (argument " << record.argument << ")";
}

HRESULT CallLedger::Record(Call call, std::optional<std::uint32_t> device, std::uint32_t argument)
{
    std::lock_guard lock(mutex_);
    journal_.push_back({call, device, argument});
    return FaultFor(call, device);
}

// Needs mutex_ held, as it counts down in place. With passing at 2, two calls get S_OK and the
// third and later ones get the result, until the fault is replaced or cleared.
HRESULT CallLedger::Apply(Fault& fault)
{
    if (fault.passing == 0)
        return fault.result;
    --fault.passing;
    return S_OK;
}

HRESULT CallLedger::FaultFor(Call call, std::optional<std::uint32_t> device)
{
    if (device) {
        // A device entry ends the search even while it still lets calls through, so the general
        // fault's countdown does not move for that call.
        if (auto found = faults_.find({call, device}); found != faults_.end())
            return Apply(found->second);
    }
    if (auto found = faults_.find({call, std::nullopt}); found != faults_.end())
        return Apply(found->second);
    return S_OK;
}

void CallLedger::Fail(Call call, HRESULT result, std::optional<std::uint32_t> device)
{
    FailAfter(call, result, 0, device);
}

void CallLedger::FailAfter(Call call, HRESULT result, std::size_t passing,
                           std::optional<std::uint32_t> device)
{
    std::lock_guard lock(mutex_);
    // Replaces an earlier fault for the same key, which also restarts its countdown.
    faults_[{call, device}] = Fault{result, passing};
}

void CallLedger::ClearFaults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void CallLedger::When(Call call, std::uint32_t device, std::function<void()> action)
{
    std::lock_guard lock(mutex_);
    actions_[{call, device}] = std::move(action);
}

std::function<void()> CallLedger::TakeAction(Call call, std::optional<std::uint32_t> device)
{
    if (!device)
        return {};
    std::lock_guard lock(mutex_);
    const auto found = actions_.find({call, *device});
    if (found == actions_.end())
        return {};
    // Moved out and erased under the lock, so two threads cannot both get it. The caller runs it
    // after the lock is gone, which lets the action use this ledger.
    std::function<void()> action = std::move(found->second);
    actions_.erase(found);
    return action;
}

std::size_t CallLedger::Count(Call call, std::optional<std::uint32_t> device) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(journal_.begin(), journal_.end(), [&](const CallRecord& record) {
            return record.call == call && (!device || record.device == device);
        }));
}

std::vector<CallRecord> CallLedger::Journal() const
{
    std::lock_guard lock(mutex_);
    return journal_;
}

void CallLedger::Clear()
{
    std::lock_guard lock(mutex_);
    journal_.clear();
}

} // namespace simaudio
