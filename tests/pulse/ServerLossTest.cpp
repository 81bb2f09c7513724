// No server, a server that stops answering, and a server that goes away while its objects are
// held: no call waits longer than the bound, and once the server is gone every call answers
// AUDCLNT_E_SERVICE_NOT_RUNNING and nothing stays held.
#include "PulseFixture.h"

#include <functional>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the bound, and time for a loaded machine on top.
constexpr auto kBoundAndSome = std::chrono::milliseconds(2000) + std::chrono::seconds(3);

// Has no SetUp that starts a server: each test decides for itself whether there is one and when it
// freezes or dies.
class ServerLossTest : public PulseFixture {
protected:
    // Measures one call on a clock that changes of the system time do not move. The callers put
    // the check of the result inside the call, so one statement covers both the answer and the
    // time it took.
    template <class F> static Clock::duration Timed(F call)
    {
        const auto start = Clock::now();
        call();
        return Clock::now() - start;
    }
};

TEST_F(ServerLossTest, WithoutAServerThereIsNoEnumerator)
{
    // There is no socket at this path, so the connection itself fails. The time limit is checked
    // all the same, as a service that kept trying would show up there.
    AimAt("unix:/nonexistent/audiodiag/native");
    TComPtr<IMMDeviceEnumerator> enumerator;
    EXPECT_LT(Timed([&] { EXPECT_EQ(CreateEnumerator(enumerator), kServiceNotRunning); }),
              kBoundAndSome);
    // A failed creation must leave the caller's pointer empty.
    EXPECT_FALSE(enumerator);
    ExpectAllReleased();
}

TEST_F(ServerLossTest, AServerThatDoesNotAnswerFailsTheEnumeratorAfterTheBound)
{
    Start({{"speakers", "Speakers"}});
    // A frozen server is still there but reports no error, so what ends the wait is the service's
    // own bound.
    Server().Freeze();
    TComPtr<IMMDeviceEnumerator> enumerator;
    EXPECT_LT(Timed([&] { EXPECT_EQ(CreateEnumerator(enumerator), kServiceNotRunning); }),
              kBoundAndSome);
    // Once it answers again, the next enumerator connects anew.
    Server().Resume();
    // The failure above must not be remembered: a new enumerator makes a new connection. Objects
    // that already had a connection when it was lost behave differently, as the next test shows.
    EXPECT_EQ(CreateEnumerator(enumerator), S_OK);
    enumerator.reset();
    ExpectAllReleased();
}

TEST_F(ServerLossTest, AServerThatStopsAnsweringIsGivenUpOnceAndForAll)
{
    Start({{"speakers", "Speakers"}});
    // Activated before the freeze, so that the object has a working connection to lose.
    const auto volume = Activate<IAudioEndpointVolume>(Device(0).get(), IID_IAudioEndpointVolume);
    Server().Freeze();
    // A reading answers from what the service knows; a change has to go to the server.
    float level = 0.0f;
    EXPECT_EQ(volume->GetMasterVolumeLevelScalar(&level), S_OK);
    // This is the call that finds out: it waits for the server up to the bound, gives up, and from
    // then on the connection counts as lost.
    EXPECT_LT(Timed([&] {
                  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0.5f, nullptr), kServiceNotRunning);
              }),
              kBoundAndSome);
    // No second wait: the server counts as gone.
    EXPECT_LT(Timed([&] {
                  // The null pointer is rejected before the state of the server is looked at, so
                  // the answer is E_POINTER even now. The limit of 1000 ms for all three calls is
                  // below the 2000 ms bound, so a single call that waited anew would break it.
                  EXPECT_EQ(volume->GetMute(nullptr), E_POINTER);
                  EXPECT_EQ(volume->GetMasterVolumeLevelScalar(&level), kServiceNotRunning);
                  EXPECT_EQ(volume->SetMute(TRUE, nullptr), kServiceNotRunning);
              }),
              std::chrono::milliseconds(1000));
    Server().Resume();
    BOOL mute = FALSE;
    // The server runs again, but the old object stays dead. Reaching the server takes a new
    // enumerator, with new objects from it.
    EXPECT_EQ(volume->GetMute(&mute), kServiceNotRunning);
}

TEST_F(ServerLossTest, OnceTheServerIsGoneEveryCallAnswersServiceNotRunning)
{
    Start({{"speakers", "Speakers"}});
    // One object of each kind is collected while the server lives, since afterwards every call
    // that hands out an object fails.
    const TComPtr<IMMDeviceEnumerator> enumerator = Enumerator();
    TComPtr<IMMDeviceCollection> devices;
    ASSERT_EQ(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, devices.receive()),
              S_OK);
    TComPtr<IMMDevice> device;
    ASSERT_EQ(devices->Item(0, device.receive()), S_OK);
    TComPtr<IPropertyStore> store;
    ASSERT_EQ(device->OpenPropertyStore(STGM_READ, store.receive()), S_OK);
    const auto client = Activate<IAudioClient>(device.get(), IID_IAudioClient);
    const auto volume = Activate<IAudioEndpointVolume>(device.get(), IID_IAudioEndpointVolume);
    const auto meter = Activate<IAudioMeterInformation>(device.get(), IID_IAudioMeterInformation);
    const auto manager = Activate<IAudioSessionManager>(device.get(), IID_IAudioSessionManager);
    TComPtr<IAudioSessionControl> session;
    ASSERT_EQ(manager->GetAudioSessionControl(nullptr, 0, session.receive()), S_OK);
    TComPtr<ISimpleAudioVolume> sessionVolume;
    ASSERT_EQ(manager->GetSimpleAudioVolume(nullptr, 0, sessionVolume.receive()), S_OK);
    float peak = 0.0f;
    ASSERT_EQ(meter->GetPeakValue(&peak), S_OK); // its stream is open
    const auto callback = MakeRecorder<RecordingVolumeCallback>();
    const auto events = MakeRecorder<RecordingSessionEvents>();
    // Both kinds of registration exist when the server dies, so the count of zero below shows that
    // the loss itself undid them.
    ASSERT_EQ(volume->RegisterControlChangeNotify(callback.get()), S_OK);
    ASSERT_EQ(session->RegisterAudioSessionNotification(events.get()), S_OK);

    Server().Kill();
    // The session hears of it; then no registration holds a callback any more.
    ASSERT_TRUE(events->WaitFor([](const auto&, const auto& disconnects) {
        return disconnects == std::vector{DisconnectReasonServerShutdown};
    }));
    // No Unregister call has been made up to here: the service drops its registrations by itself
    // when the server goes.
    EXPECT_EQ(Service().Registrations(), 0u);

    // Each entry makes one call with outputs of its own, so an object handed out by mistake would
    // be released at once. The plain outputs are left uninitialized, as nothing but the HRESULT is
    // looked at. The lambdas refer to the locals above and must not outlive this test. The
    // Unregister calls must also answer that the service is not running, not that the callback was
    // not found.
    const std::pair<const char*, std::function<HRESULT()>> calls[] = {
        {"EnumAudioEndpoints",
         [&] {
             TComPtr<IMMDeviceCollection> out;
             return enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, out.receive());
         }},
        {"GetDefaultAudioEndpoint",
         [&] {
             TComPtr<IMMDevice> out;
             return enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, out.receive());
         }},
        {"GetCount",
         [&] {
             UINT count;
             return devices->GetCount(&count);
         }},
        {"Item",
         [&] {
             TComPtr<IMMDevice> out;
             return devices->Item(0, out.receive());
         }},
        {"GetId",
         [&] {
             TTaskMem<WCHAR> id;
             return device->GetId(id.receive());
         }},
        {"OpenPropertyStore",
         [&] {
             TComPtr<IPropertyStore> out;
             return device->OpenPropertyStore(STGM_READ, out.receive());
         }},
        {"Activate",
         [&] {
             TComPtr<IAudioClient> out;
             return device->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr,
                                     out.receive_vpp());
         }},
        {"GetValue",
         [&] {
             TPropVariant value;
             return store->GetValue(PKEY_Device_FriendlyName, value.get());
         }},
        {"GetMixFormat",
         [&] {
             TTaskMem<WAVEFORMATEX> format;
             return client->GetMixFormat(format.receive());
         }},
        {"GetMasterVolumeLevelScalar",
         [&] {
             float level;
             return volume->GetMasterVolumeLevelScalar(&level);
         }},
        {"SetMasterVolumeLevelScalar",
         [&] { return volume->SetMasterVolumeLevelScalar(0.5f, nullptr); }},
        {"GetChannelVolumeLevelScalar",
         [&] {
             float level;
             return volume->GetChannelVolumeLevelScalar(0, &level);
         }},
        {"GetChannelCount",
         [&] {
             UINT count;
             return volume->GetChannelCount(&count);
         }},
        {"GetMute",
         [&] {
             BOOL mute;
             return volume->GetMute(&mute);
         }},
        {"SetMute", [&] { return volume->SetMute(TRUE, nullptr); }},
        {"RegisterControlChangeNotify",
         [&] { return volume->RegisterControlChangeNotify(callback.get()); }},
        {"UnregisterControlChangeNotify",
         [&] { return volume->UnregisterControlChangeNotify(callback.get()); }},
        {"GetPeakValue", [&] { return meter->GetPeakValue(&peak); }},
        {"GetSimpleAudioVolume",
         [&] {
             TComPtr<ISimpleAudioVolume> out;
             return manager->GetSimpleAudioVolume(nullptr, 0, out.receive());
         }},
        {"GetState",
         [&] {
             AudioSessionState state;
             return session->GetState(&state);
         }},
        {"RegisterAudioSessionNotification",
         [&] { return session->RegisterAudioSessionNotification(events.get()); }},
        {"UnregisterAudioSessionNotification",
         [&] { return session->UnregisterAudioSessionNotification(events.get()); }},
        {"SetMasterVolume", [&] { return sessionVolume->SetMasterVolume(0.5f, nullptr); }},
        {"GetMute (session)",
         [&] {
             BOOL mute;
             return sessionVolume->GetMute(&mute);
         }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), kServiceNotRunning) << name;
    // A new enumerator fails as well, since this time the server has been killed, not frozen.
    TComPtr<IMMDeviceEnumerator> another;
    EXPECT_EQ(CreateEnumerator(another), kServiceNotRunning);
    // Counted again because the table tried to register both callbacks: a refused registration
    // must leave nothing behind.
    EXPECT_EQ(Service().Registrations(), 0u);
}

TEST_F(ServerLossTest, NothingIsHeldOnceTheObjectsOfAGoneServerAreReleased)
{
    Start({{"speakers", "Speakers"}});
    // Declared outside the block, so that the callback outlives the volume and the meter and its
    // reference count can be checked after they are gone.
    const auto callback = MakeRecorder<RecordingVolumeCallback>();
    {
        const auto volume =
            Activate<IAudioEndpointVolume>(Device(0).get(), IID_IAudioEndpointVolume);
        const auto meter =
            Activate<IAudioMeterInformation>(Device(0).get(), IID_IAudioMeterInformation);
        float peak = 0.0f;
        // The first reading opens the meter's stream, so the loss also hits an object with a
        // stream open.
        ASSERT_EQ(meter->GetPeakValue(&peak), S_OK);
        ASSERT_EQ(volume->RegisterControlChangeNotify(callback.get()), S_OK);
        Server().Kill();
        // Kill does not tell the service anything directly; it notices the loss on its own time,
        // so the getter is polled until its answer changes.
        EXPECT_TRUE(Eventually( // the loss has been seen
            [&] {
                BOOL mute = FALSE;
                return volume->GetMute(&mute);
            },
            [](HRESULT result) { return result == kServiceNotRunning; }));
        // Losing the server does not destroy the objects: they count as live for as long as the
        // test holds references to them.
        EXPECT_NE(Service().LiveObjects(), 0u);
    }
    ExpectAllReleased();
    // The registration's reference goes on the notification thread, after what was queued.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // AddRef serves as a probe, as it returns the new count: 3 while the registration still holds
    // its reference, 2 once only the test's own and the probe's are left. AddRef is the first
    // operand, so the loop always ends with one probe held, also at the deadline, and the Release
    // below gives it back: 1 on success, 2 if the registration's reference is still there.
    while (callback->AddRef() != 2 && Clock::now() < deadline) {
        callback->Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(callback->Release(), 1u);
}

} // namespace
