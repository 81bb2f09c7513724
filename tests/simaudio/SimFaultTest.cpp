// Injected faults, call counts and the journal: every call the system makes can be made to
// fail; an error hands out nothing, a success code other than S_OK still does its work.
#include "SimServiceFixture.h"

#include <gmock/gmock.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace simtest {
namespace {

using simaudio::Call;
using simaudio::CallRecord;
using testing::ElementsAre;

// The objects on the way to every call, for device 0.
struct Chain {
    // SetUp fills these from top to bottom, since the later objects are reached through the
    // earlier ones. Members are destroyed in reverse order, so the enumerator is let go last.
    ComRef<IMMDeviceEnumerator> enumerator;
    ComRef<IMMDeviceCollection> collection;
    ComRef<IMMDevice> device;
    ComRef<IPropertyStore> store;
    ComRef<IAudioSessionManager> manager;
    ComRef<IAudioSessionControl> control;
    ComRef<IAudioClient> client;
    ComRef<IAudioEndpointVolume> volume;
};

// Carries what a fault case may touch. The cases are plain functions that capture nothing, so
// everything reaches them through these references, which are valid for the length of one Run.
struct Scene {
    simaudio::AudioService& service;
    Chain& chain;
    FakeEndpointCallback& endpoint;
    FakeSessionEvents& session;
};

// What one call answered, and whether it handed anything out or did its work.
struct Outcome {
    // The two are kept apart so that the test can compare them: the result must be the injected
    // code, and handedOut must be true exactly when that code is a success.
    HRESULT result;
    bool handedOut;
};

// Takes over the reference and drops it on return, so a case leaves no live object behind. What
// counts as handed out is a non-null pointer, whatever the result says, so an error that still
// gave out an object is noticed.
template <class Interface> Outcome Object(HRESULT result, Interface* out)
{
    const auto held = ComRef<Interface>::Adopt(out);
    return {result, out != nullptr};
}

// The same for task memory. CoTaskMemFree accepts null, so the failed call needs no branch of its
// own.
Outcome TaskMemory(HRESULT result, void* out)
{
    CoTaskMemFree(out);
    return {result, out != nullptr};
}

// The class object registered for CLSID_MMDeviceEnumerator; empty when COM has none.
ComRef<IClassFactory> EnumeratorClassObject()
{
    // Stays null if the call fails, and the returned reference is then empty. The caller has to
    // check for that.
    void* classObject = nullptr;
    EXPECT_EQ(CoGetClassObject(CLSID_MMDeviceEnumerator, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, &classObject),
              S_OK);
    return ComRef<IClassFactory>::Adopt(static_cast<IClassFactory*>(classObject));
}

// The interface and iid must name the same type, since the void pointer is cast without a further
// check. The context is a parameter because the meter is activated with 7 and the others with the
// default.
template <class Interface>
Outcome Activation(Scene& s, const IID& iid, DWORD context = CLSCTX_INPROC_SERVER)
{
    void* out = nullptr;
    const HRESULT result = s.chain.device->Activate(iid, context, nullptr, &out);
    return Object(result, static_cast<Interface*>(out));
}

// One call to be made to fail. When perDevice is true the fault is set for device 0, otherwise for
// every device, as with the enumerator and the collection's count, which belong to no single
// device.
struct FaultCase {
    Call call;
    bool perDevice;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    Outcome (*make)(Scene&);
};

// Names the case by its call, so that test names stay the same from run to run.
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << simaudio::CallName(c.call);
}

// Each entry makes its call exactly once, because the test expects a count of 1, and judges the
// effect for itself: by the pointer handed out, by a variable given an unlikely value beforehand,
// or by the state of the service.
const FaultCase kFaultCases[] = {
    {Call::CreateEnumerator, false,
     [](Scene&) {
         // Asked of the class object itself: COM's CoCreateInstance need not pass on the class
         // object's own success code (Wine's answers S_OK for S_FALSE).
         const ComRef<IClassFactory> classObject = EnumeratorClassObject();
         // E_UNEXPECTED is not among the injected codes, so a missing class object fails the
         // comparison instead of passing for a fault.
         if (!classObject)
             return Outcome{E_UNEXPECTED, false};
         void* out = nullptr;
         const HRESULT result = classObject->CreateInstance(nullptr, IID_IMMDeviceEnumerator, &out);
         return Object(result, static_cast<IMMDeviceEnumerator*>(out));
     }},
    {Call::EnumAudioEndpoints, false,
     [](Scene& s) {
         IMMDeviceCollection* out = nullptr;
         const HRESULT result =
             s.chain.enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &out);
         return Object(result, out);
     }},
    {Call::GetDefaultAudioEndpoint, true,
     [](Scene& s) {
         IMMDevice* out = nullptr;
         const HRESULT result =
             s.chain.enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &out);
         return Object(result, out);
     }},
    {Call::CollectionGetCount, false,
     [](Scene& s) {
         // There are two devices, so a call that does its work writes 2. If 99 is still there,
         // nothing was written, which is what an error has to leave.
         UINT count = 99;
         const HRESULT result = s.chain.collection->GetCount(&count);
         return Outcome{result, count != 99};
     }},
    {Call::CollectionItem, true,
     [](Scene& s) {
         IMMDevice* out = nullptr;
         const HRESULT result = s.chain.collection->Item(0, &out);
         return Object(result, out);
     }},
    {Call::DeviceGetId, true,
     [](Scene& s) {
         LPWSTR out = nullptr;
         const HRESULT result = s.chain.device->GetId(&out);
         return TaskMemory(result, out);
     }},
    {Call::OpenPropertyStore, true,
     [](Scene& s) {
         IPropertyStore* out = nullptr;
         const HRESULT result = s.chain.device->OpenPropertyStore(STGM_READ, &out);
         return Object(result, out);
     }},
    {Call::GetValue, true,
     [](Scene& s) {
         PROPVARIANT value;
         value.vt = VT_UI4; // overwritten either way
         const HRESULT result = s.chain.store->GetValue(PKEY_Device_FriendlyName, &value);
         // On an error the type must be VT_EMPTY, not the VT_UI4 set above, or the value counts as
         // filled. On success it holds the name, which PropVariantClear then frees.
         const bool filled = value.vt != VT_EMPTY;
         PropVariantClear(&value);
         return Outcome{result, filled};
     }},
    {Call::ActivateSessionManager, true,
     [](Scene& s) { return Activation<IAudioSessionManager>(s, IID_IAudioSessionManager); }},
    {Call::ActivateMeter, true,
     [](Scene& s) { return Activation<IAudioMeterInformation>(s, IID_IAudioMeterInformation, 7); }},
    {Call::ActivateAudioClient, true,
     [](Scene& s) { return Activation<IAudioClient>(s, IID_IAudioClient); }},
    {Call::ActivateEndpointVolume, true,
     [](Scene& s) { return Activation<IAudioEndpointVolume>(s, IID_IAudioEndpointVolume); }},
    {Call::GetSimpleAudioVolume, true,
     [](Scene& s) {
         ISimpleAudioVolume* out = nullptr;
         const HRESULT result = s.chain.manager->GetSimpleAudioVolume(nullptr, 0, &out);
         return Object(result, out);
     }},
    {Call::GetAudioSessionControl, true,
     [](Scene& s) {
         IAudioSessionControl* out = nullptr;
         const HRESULT result = s.chain.manager->GetAudioSessionControl(nullptr, 0, &out);
         return Object(result, out);
     }},
    {Call::RegisterSessionNotification, true,
     [](Scene& s) {
         const HRESULT result = s.chain.control->RegisterAudioSessionNotification(&s.session);
         // Nothing is handed out here, so the service's own count of registrations shows whether
         // the work was done.
         return Outcome{result, s.service.SessionRegistrations(0) == 1};
     }},
    {Call::UnregisterSessionNotification, true,
     [](Scene& s) {
         // There has to be a registration to take back. Registering is a different call from the
         // one made to fail, so it succeeds, and after an injected error the count is still 1.
         EXPECT_EQ(s.chain.control->RegisterAudioSessionNotification(&s.session), S_OK);
         const HRESULT result = s.chain.control->UnregisterAudioSessionNotification(&s.session);
         return Outcome{result, s.service.SessionRegistrations(0) == 0};
     }},
    {Call::GetMixFormat, true,
     [](Scene& s) {
         WAVEFORMATEX* out = nullptr;
         const HRESULT result = s.chain.client->GetMixFormat(&out);
         return TaskMemory(result, out);
     }},
    {Call::RegisterControlChangeNotify, true,
     [](Scene& s) {
         const HRESULT result = s.chain.volume->RegisterControlChangeNotify(&s.endpoint);
         return Outcome{result, s.service.EndpointRegistrations(0) == 1};
     }},
    {Call::UnregisterControlChangeNotify, true,
     [](Scene& s) {
         EXPECT_EQ(s.chain.volume->RegisterControlChangeNotify(&s.endpoint), S_OK);
         const HRESULT result = s.chain.volume->UnregisterControlChangeNotify(&s.endpoint);
         return Outcome{result, s.service.EndpointRegistrations(0) == 0};
     }},
    {Call::GetMasterVolumeLevelScalar, true,
     [](Scene& s) {
         float level = -1.0f;
         const HRESULT result = s.chain.volume->GetMasterVolumeLevelScalar(&level);
         // 0.5 is the level SetUp gives the devices. Both 0.5 and the 0.25 set in the next case
         // are exact in binary, so comparing with == is sound.
         return Outcome{result, level == 0.5f};
     }},
    {Call::SetMasterVolumeLevelScalar, true,
     [](Scene& s) {
         const HRESULT result = s.chain.volume->SetMasterVolumeLevelScalar(0.25f, nullptr);
         return Outcome{result, s.service.MasterVolume(0) == 0.25f};
     }},
    {Call::GetMute, true,
     [](Scene& s) {
         // Neither TRUE nor FALSE, so finding FALSE afterwards means the call wrote it.
         BOOL mute = 7;
         const HRESULT result = s.chain.volume->GetMute(&mute);
         return Outcome{result, mute == FALSE};
     }},
    {Call::SetMute, true,
     [](Scene& s) {
         // Sets the opposite of the present state, so the case shows a change both times it is
         // run: the second run after a success turns the mute back.
         const bool before = s.service.Mute(0);
         const HRESULT result = s.chain.volume->SetMute(before ? FALSE : TRUE, nullptr);
         return Outcome{result, s.service.Mute(0) != before};
     }},
};

constexpr HRESULT kSomeError = static_cast<HRESULT>(0x88890004u); // device invalidated

class FaultTest : public SimServiceTest,
                  public testing::WithParamInterface<std::tuple<FaultCase, HRESULT>> {
protected:
    // Builds the whole chain before any fault is set, so a fault strikes only the call under test
    // and not the way to it.
    void SetUp() override
    {
        SimServiceTest::SetUp();
        simaudio::DeviceDescription described;
        described.friendlyName = std::u16string(u"Speakers");
        described.masterVolume = 0.5f;
        service.AddDevice(described);
        service.AddDevice(described);
        chain.enumerator = CreateEnumerator();
        chain.collection = ActiveDevices(*chain.enumerator.Get());
        chain.device = Item(*chain.collection.Get(), 0);
        IPropertyStore* store = nullptr;
        ASSERT_EQ(chain.device->OpenPropertyStore(STGM_READ, &store), S_OK);
        chain.store = ComRef<IPropertyStore>::Adopt(store);
        chain.manager =
            Activate<IAudioSessionManager>(*chain.device.Get(), IID_IAudioSessionManager);
        chain.control = SessionControl(0);
        chain.client = Activate<IAudioClient>(*chain.device.Get(), IID_IAudioClient);
        chain.volume =
            Activate<IAudioEndpointVolume>(*chain.device.Get(), IID_IAudioEndpointVolume);
        // Building the chain has made several of the calls under test itself. Without this, Item
        // for instance would be counted twice where the test expects 1.
        service.ClearCalls();
    }

    Outcome Run(const FaultCase& c)
    {
        Scene scene{service, chain, endpointEvents, sessionEvents};
        return c.make(scene);
    }

    Chain chain;
};

TEST_P(FaultTest, InjectedResultIsAnsweredAndOnlySuccessCodesDoTheWork)
{
    const auto& [c, fault] = GetParam();
    const std::size_t liveBefore = service.LiveObjects();
    // For calls bound to a device the fault is set for device 0, the one the chain leads to.
    service.Fail(c.call, fault, c.perDevice ? std::optional<std::uint32_t>(0) : std::nullopt);

    const Outcome outcome = Run(c);

    EXPECT_EQ(outcome.result, fault);
    // S_FALSE is a success code, so the work must be done and still be answered with S_FALSE. For
    // the two error codes nothing may be handed out or changed.
    EXPECT_EQ(outcome.handedOut, SUCCEEDED(fault));
    // Holds because the cases release what they get. On a mismatch the names of the live objects
    // are printed, which shows what was kept.
    EXPECT_EQ(service.LiveObjects(), liveBefore)
        << testing::PrintToString(service.LiveObjectNames());
    EXPECT_EQ(service.CallCount(c.call), 1u);

    service.ClearFaults();
    // Only the result is checked the second time. The first run may have left a registration or a
    // changed level, so the effect would no longer be a clear sign.
    const Outcome healed = Run(c);
    EXPECT_EQ(healed.result, S_OK);
}

// Gives names that end in _SFalse, _EFail or _Invalidated. Any code other than the first two is
// called Invalidated, so a fourth code in the suite needs a name here, as GoogleTest does not
// accept duplicates.
std::string FaultCaseName(const testing::TestParamInfo<FaultTest::ParamType>& info)
{
    const auto& [c, fault] = info.param;
    const char* kind = fault == S_FALSE ? "SFalse" : fault == E_FAIL ? "EFail" : "Invalidated";
    return std::string(simaudio::CallName(c.call)) + "_" + kind;
}

// Pairs each of the 23 calls with each of the three codes, which makes 69 tests. A new entry in
// the table is covered without further changes.
INSTANTIATE_TEST_SUITE_P(EveryCall, FaultTest,
                         testing::Combine(testing::ValuesIn(kFaultCases),
                                          testing::Values(E_FAIL, kSomeError, S_FALSE)),
                         FaultCaseName);

class CallLedgerTest : public SimServiceTest {
protected:
    void SetUp() override
    {
        SimServiceTest::SetUp();
        service.AddDevice({});
        service.AddDevice({});
    }

    // Fetches the volume object anew each time. The calls on the way there are not affected,
    // because the tests set their faults and actions for GetMute alone.
    HRESULT GetMute(std::uint32_t device)
    {
        BOOL mute = FALSE;
        return EndpointVolume(device)->GetMute(&mute);
    }
};

// A fault set for one device replaces the general one for that device. This also works as an
// exemption: with E_FAIL for every device and S_OK for device 0, device 0 answers S_OK and device
// 1 E_FAIL.
TEST_F(CallLedgerTest, DeviceFaultWinsOverTheFaultForEveryDevice)
{
    const struct {
        const char* what;
        std::vector<std::tuple<HRESULT, std::optional<std::uint32_t>>> faults;
        HRESULT device0;
        HRESULT device1;
    } cases[] = {
        {"one device", {{E_FAIL, 1}}, S_OK, E_FAIL},
        {"every device", {{E_FAIL, std::nullopt}}, E_FAIL, E_FAIL},
        {"every device but one", {{E_FAIL, std::nullopt}, {S_OK, 0}}, S_OK, E_FAIL},
        {"both kinds", {{E_FAIL, std::nullopt}, {S_FALSE, 1}}, E_FAIL, S_FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults stay set until they are cleared, so without this a case would inherit those of
        // the case before it.
        service.ClearFaults();
        for (const auto& [result, device] : c.faults)
            service.Fail(Call::GetMute, result, device);
        EXPECT_EQ(GetMute(0), c.device0);
        EXPECT_EQ(GetMute(1), c.device1);
    }
}

// An action runs once, on the calling thread, at the next such call on its device, and before
// that call is answered: what it changes is in the answer.
TEST_F(CallLedgerTest, AnActionRunsOnceAtItsCallBeforeTheAnswer)
{
    std::vector<std::thread::id> ran;
    // The action calls back into the service while GetMute is under way, so the service has to
    // allow that. It holds ran by reference, which is sound because it has run, and is used up,
    // before the test ends.
    service.When(Call::GetMute, 1, [&] {
        ran.push_back(std::this_thread::get_id());
        service.SetMute(1, true);
    });
    const auto muted = [&](std::uint32_t device) {
        BOOL mute = FALSE;
        EXPECT_EQ(EndpointVolume(device)->GetMute(&mute), S_OK);
        return mute != FALSE;
    };
    // Device 0 must not set the action off, and ran stays empty. The first call for device 1 does,
    // and already answers with the mute that the action has set.
    EXPECT_FALSE(muted(0));
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(muted(1));
    EXPECT_THAT(ran, ElementsAre(std::this_thread::get_id()));
    // Undoes the action's effect. If the action ran a second time, the next call would answer
    // muted again and ran would hold two entries.
    service.SetMute(1, false);
    EXPECT_FALSE(muted(1));
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(CallLedgerTest, JournalKeepsTheOrderDevicesAndArguments)
{
    const auto enumerator = CreateEnumerator();
    const auto collection = ActiveDevices(*enumerator.Get());
    const auto first = Item(*collection.Get(), 0);
    const auto volume = Activate<IAudioEndpointVolume>(*first.Get(), IID_IAudioEndpointVolume);
    ASSERT_EQ(volume->RegisterControlChangeNotify(&endpointEvents), S_OK);
    // Drops the calls that led here, so the journal below begins with the unregistering.
    service.ClearCalls();

    ASSERT_EQ(volume->UnregisterControlChangeNotify(&endpointEvents), S_OK);
    const auto second = Item(*collection.Get(), 1);
    void* meter = nullptr;
    ASSERT_EQ(second->Activate(IID_IAudioMeterInformation, 7, nullptr, &meter), S_OK);
    // The meter was received as a plain pointer, so its reference has to be released by hand.
    static_cast<IUnknown*>(meter)->Release();

    // A record holds the call, its device and one argument: the index 1 for Item, the context 7
    // for the activation, and 0 for unregistering. The device follows from the object used, so the
    // volume of the first device is logged under 0.
    EXPECT_THAT(service.Journal(),
                ElementsAre(CallRecord{Call::UnregisterControlChangeNotify, 0, 0},
                            CallRecord{Call::CollectionItem, 1, 1},
                            CallRecord{Call::ActivateMeter, 1, 7}));
    // Without a device the count covers all of them. With one it covers that device alone, so the
    // single Item call appears under 1 and not under 0.
    EXPECT_EQ(service.CallCount(Call::CollectionItem), 1u);
    EXPECT_EQ(service.CallCount(Call::CollectionItem, 0), 0u);
    EXPECT_EQ(service.CallCount(Call::CollectionItem, 1), 1u);
}

} // namespace
} // namespace simtest
