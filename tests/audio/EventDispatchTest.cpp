// From the platform's notifications to the component's events, and SuppressEvent.
#include "AudioVolume.h"

#include "AudioVolumeTestAccess.h"
#include "MessagePump.h"
#include "ModernAudioFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using simaudio::Call;
using Access = TAudioVolumeTestAccess;

class Dispatch : public ModernAudioFixture {
protected:
    // Device 0, Speakers, is the selected one in these tests and device 1, Surround, stands by as
    // an endpoint whose changes must not come through. The three handlers only record, so a test
    // can pump the queue and then compare what arrived.
    void SetUp() override
    {
        ModernAudioFixture::SetUp();
        AddDevice(u"Speakers", simaudio::MakeFloatFormat(2, 48000, true), 0.5f, false);
        AddDevice(u"Surround", simaudio::MakeFloatFormat(6, 48000, true), 0.5f, false);
        component = std::make_unique<TAudioVolume>(nullptr);
        ASSERT_TRUE(component->SelectDevice(0));
        component->SetOnMasterVolumeEvent([this](TComponent* sender, bool mine, float v, bool m) {
            master.push_back({sender, mine, v, m});
        });
        component->SetOnVolumeEvent([this](TComponent* sender, bool mine, float v, bool m) {
            session.push_back({sender, mine, v, m});
        });
        component->SetOnStateEvent([this](std::int32_t state) { states.push_back(state); });
    }
    void TearDown() override
    {
        // The component has to go before the check, which looks at what is left once it has let go
        // of its interfaces. A test that already freed it loses nothing, since resetting an empty
        // pointer does nothing.
        component.reset();
        ExpectAllReleased();
    }

    // Waits for the service's reports, then handles what they posted.
    void Deliver()
    {
        // The order matters: the reports are made first and post their messages, then the queue is
        // drained. Pumping first could find the queue still empty and leave the events for a later
        // call.
        service.Flush();
        DispatchPendingMessages();
    }

    // Declared ahead of the vectors its handlers write to, so plain member destruction would free
    // it after them. TearDown resets it earlier, while they still exist.
    std::unique_ptr<TAudioVolume> component;
    std::vector<Raised> master;
    std::vector<Raised> session;
    std::vector<std::int32_t> states;
};

TEST_F(Dispatch, MasterVolumeChangeRaisesTheEventWithTheComponentAsSender)
{
    // Each change is delivered before the next is made, so the first event still reads unmuted and
    // the second reads muted. Without the first Deliver both would show the final state.
    service.SetMasterVolume(0, 0.8f);
    Deliver();
    service.SetMute(0, true);
    Deliver();
    ASSERT_EQ(master.size(), 2u);
    EXPECT_EQ(master[0].sender, component.get());
    EXPECT_EQ(master[0].volume, 0.8f);
    EXPECT_FALSE(master[0].mute);
    EXPECT_TRUE(master[1].mute);
    service.SetMasterVolume(1, 0.1f); // not the selected device
    Deliver();
    EXPECT_EQ(master.size(), 2u);
}

TEST_F(Dispatch, QueuedNotificationsEachRaiseAnEventWithTheLatestValues)
{
    // Both notifications are posted before either message is handled. A message does not carry its
    // own volume: handling it reads the latest published values, so two events arrive and both say
    // 0.6, with 0.3 seen by neither.
    service.SetMasterVolume(0, 0.3f);
    service.SetMasterVolume(0, 0.6f);
    Deliver();
    ASSERT_EQ(master.size(), 2u);
    EXPECT_EQ(master[0].volume, 0.6f);
    EXPECT_EQ(master[1].volume, 0.6f);
}

TEST_F(Dispatch, OnlyTheComponentsOwnEventContextCountsAsItsAction)
{
    // A context that is neither the component's nor the null one. It is used by the last of the
    // three changes, which makes it the one that all three queued messages read.
    const GUID other = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    service.SetMasterVolume(0, 0.2f, TAudioVolume::AudioVolumeEventContext);
    service.SetMasterVolume(0, 0.3f, GUID_NULL);
    service.SetMasterVolume(0, 0.4f, other);
    service.Flush();
    // The new handler is installed after the reports but before the pump, so the three waiting
    // messages reach it and not the recorder from SetUp.
    std::vector<bool> mine;
    // Handled one at a time, so each sees the context of its own notification.
    component->SetOnMasterVolumeEvent(
        [&](TComponent*, bool byMyAction, float, bool) { mine.push_back(byMyAction); });
    DispatchPendingMessages();
    ASSERT_EQ(mine.size(), 3u);
    // All three messages were queued before the first was handled: they read the latest context.
    EXPECT_EQ(mine, (std::vector<bool>{false, false, false}));

    mine.clear();
    // With a single notification in the queue, the latest context is the component's own, and the
    // event counts as its action.
    service.SetMasterVolume(0, 0.5f, TAudioVolume::AudioVolumeEventContext);
    Deliver();
    EXPECT_EQ(mine, (std::vector<bool>{true}));
}

// Notification threads alternate between two kinds of change, 0.25 made through this
// component's event context and 0.75 through another's, while the window thread handles their
// messages: every event must pair a volume with the context of the same notification. The
// threads keep a bounded number of messages in flight, as a thread's queue on the platform has
// a quota; there each post crosses into the system, so fewer changes make the same test.
TEST_F(Dispatch, NoEventMixesTwoNotifications)
{
#ifdef _WIN32
    constexpr int PerThread = 25'000;
#else
    constexpr int PerThread = 250'000;
#endif
    constexpr int Threads = 2;
    // The limit is approximate: a thread tests it and then counts its post in two separate steps,
    // so both threads may pass the test together and go slightly over.
    constexpr int InFlight = 1000;
    const GUID other = {0x0badc0de, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    std::atomic<int> posted{0};
    // Atomic because the notifying threads read it to pace themselves. The count of mixed events
    // needs no such care, since the handler runs on the thread that pumps and that same thread
    // reads the total afterwards.
    std::atomic<int> handled{0};
    int mixed = 0;
    component->SetOnMasterVolumeEvent([&](TComponent*, bool byMyAction, float volume, bool mute) {
        ++handled;
        // An own notification is 0.25 and muted, a foreign one 0.75 and unmuted. An event with the
        // own context and 0.75 gives true != false and counts as mixed. Comparing floats for
        // equality is sound here, as 0.25 and 0.75 are exact in binary.
        if (byMyAction != (volume == 0.25f) || mute != byMyAction)
            ++mixed;
    });
    // The test calls the component's callback directly, without going through the service, so that
    // two threads can be inside OnNotify at the same time.
    TAudioEndpointEvents* callback = Access::EndpointCallback(*component);
    auto notify = [&](int thread) {
        for (int n = 0; n < PerThread; ++n) {
            while (posted - handled > InFlight)
                std::this_thread::yield();
            AUDIO_VOLUME_NOTIFICATION_DATA data{};
            // Thread 0 sends the own kind at even n and thread 1 at odd n, so threads running in
            // step publish opposite kinds at the same moment.
            const bool mine = (n + thread) % 2 == 0;
            data.guidEventContext = mine ? TAudioVolume::AudioVolumeEventContext : other;
            data.bMuted = mine;
            data.fMasterVolume = mine ? 0.25f : 0.75f;
            data.nChannels = 1;
            // Counted before the call, because the message may be handled before OnNotify returns.
            // Counting afterwards could let the handled count run ahead of the posted one.
            ++posted;
            callback->OnNotify(&data);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back(notify, t);
    // Pumping comes before the joins: the threads wait for the handled count to rise, and it rises
    // only while this thread dispatches. Joining first would leave both sides waiting once the
    // limit is reached.
    const bool allHandled =
        PumpUntil([&] { return handled == Threads * PerThread; }, std::chrono::minutes(5));
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(allHandled) << handled;
    EXPECT_EQ(mixed, 0);
}

TEST_F(Dispatch, SessionReportsMatchPendingRequestsVolumeFirst)
{
    struct Case {
        float pendingVolume;
        float reported;
        bool mine;
        bool stillPending;
    };
    // The rows close in on the tolerance from both sides: a difference of about 0.00009 matches
    // and consumes the request, while one just above 0.0001 does not and leaves it pending.
    const Case cases[] = {
        {0.5f, 0.50009f, true, false},
        {0.5f, 0.5001f, false, true},  // 0.50010002 in single precision
        {0.5f, 0.49991f, true, false}, // 0.0000899... below
        {0.5f, 0.4998f, false, true},
        {0.25f, 0.25f, true, false},
    };
    for (const Case& c : cases) {
        session.clear();
        // A row that does not match leaves its request open, and this call replaces it. The third
        // row depends on that: it follows an unmatched row and expects nothing pending at its end.
        Access::RequestVolume(*component, c.pendingVolume);
        service.SetSessionVolume(c.reported, false);
        Deliver();
        ASSERT_EQ(session.size(), 1u);
        EXPECT_EQ(session[0].byMyAction, c.mine) << c.reported;
        EXPECT_EQ(Access::VolumePending(*component), c.stillPending) << c.reported;
        EXPECT_EQ(session[0].volume, c.reported);
    }
}

TEST_F(Dispatch, OneSessionReportConsumesAtMostOneRequest)
{
    Access::RequestVolume(*component, 0.7f);
    Access::RequestMute(*component, true);
    // This report fits both requests, but the volume is tested first and takes it, leaving the
    // mute request open.
    service.SetSessionVolume(0.7f, true);
    Deliver();
    EXPECT_FALSE(Access::VolumePending(*component));
    EXPECT_TRUE(Access::MutePending(*component));
    // The volume request is gone by now, so this report is credited to the mute request, and both
    // events count as the component's own action.
    service.SetSessionVolume(0.6f, true);
    Deliver();
    EXPECT_FALSE(Access::MutePending(*component));
    ASSERT_EQ(session.size(), 2u);
    EXPECT_TRUE(session[0].byMyAction);
    EXPECT_TRUE(session[1].byMyAction);
}

TEST_F(Dispatch, MatchingHappensWithoutAHandlerToo)
{
    // Takes away the fixture's recorder. The request must still be consumed, or it would stay open
    // and could claim a later change made by someone else.
    component->SetOnVolumeEvent(nullptr);
    Access::RequestVolume(*component, 0.9f);
    service.SetSessionVolume(0.9f, false);
    Deliver();
    EXPECT_FALSE(Access::VolumePending(*component));
    EXPECT_TRUE(session.empty());
}

TEST_F(Dispatch, SessionStateIsPassedOn)
{
    // Both states are queued before the pump and still come out as two different values in order.
    // Unlike the volumes, a state is not replaced by a later one.
    service.SetSessionState(AudioSessionStateActive);
    service.SetSessionState(AudioSessionStateExpired);
    Deliver();
    EXPECT_EQ(states,
              (std::vector<std::int32_t>{AudioSessionStateActive, AudioSessionStateExpired}));
}

TEST_F(Dispatch, MessagesThatDoNotReferToItsOwnRecordsAreIgnored)
{
    // A real, filled record of the right type that belongs to no component. Were it accepted, an
    // event with 0.42 would show up in the master list.
    TNotificationRecord<TEndpointVolume> foreignRecord;
    foreignRecord.Publish({0.42f, true, TAudioVolume::AudioVolumeEventContext});
    auto& ownRecord = Access::EndpointCallback(*component)->Record();
    HWND window = Access::Window(*component);
    PostMessageW(window, WM_AUDIO_ENDPOINT_VOLUME, reinterpret_cast<WPARAM>(&foreignRecord),
                 reinterpret_cast<LPARAM>(&foreignRecord));
    // The component's own record in the first parameter is not enough: the second one does not
    // fit, so the message must be dropped.
    PostMessageW(window, WM_AUDIO_ENDPOINT_VOLUME, reinterpret_cast<WPARAM>(&ownRecord), 0);
    // 12345 is not the address of a record. The value has to be checked before it is used as a
    // pointer, since reading through it would be undefined.
    PostMessageW(window, WM_AUDIO_SESSION_VOLUME, 12345, 0);
    PostMessageW(window, WM_USER + 77, 1, 2);
    DispatchPendingMessages();
    EXPECT_TRUE(master.empty());
    EXPECT_TRUE(session.empty());
}

// Each handler replaces or clears its own event and then uses what it captured: the closure
// that is running must outlive the replacement.
TEST_F(Dispatch, HandlerMayReplaceOrClearItsOwnEventWhileItRuns)
{
    enum class Event { Master, Session, State };
    struct Case {
        Event event;
        bool clear;
    };
    for (const Case c :
         {Case{Event::Master, false}, Case{Event::Master, true}, Case{Event::Session, false},
          Case{Event::Session, true}, Case{Event::State, false}, Case{Event::State, true}}) {
        // Numbers the cases 0 to 5 in a failure message: Master gives 0 and 1, Session 2 and 3,
        // State 4 and 5, the odd ones being those that clear.
        SCOPED_TRACE(static_cast<int>(c.event) * 2 + c.clear);
        std::vector<std::string> seen;
        int laterCalls = 0;
        const std::string capture(64, 'x'); // held on the heap by each closure
        // Refers to a counter that lives for one turn of the loop. The next turn for the same
        // event installs a new handler before raising anything, so the old reference is not called
        // again.
        TOnVolumeEvent later = [&](TComponent*, bool, float, bool) { ++laterCalls; };
        auto replace = [&, capture] {
            switch (c.event) {
            case Event::Master:
                component->SetOnMasterVolumeEvent(c.clear ? nullptr : later);
                break;
            case Event::Session:
                component->SetOnVolumeEvent(c.clear ? nullptr : later);
                break;
            case Event::State:
                component->SetOnStateEvent(c.clear ? TOnStateEvent()
                                                   : [&](std::int32_t) { ++laterCalls; });
                break;
            }
            // Reads the captured string after the setter has dropped or swapped the handler. If
            // that destroyed the running closure, this would read freed memory.
            seen.push_back(capture);
        };
        switch (c.event) {
        case Event::Master:
            component->SetOnMasterVolumeEvent(
                [replace](TComponent*, bool, float, bool) { replace(); });
            // Two changes are queued: the first runs the replacing handler, the second meets
            // whatever it left behind. Hence one entry in `seen`, and one later call after a
            // replacement or none after clearing.
            service.SetMasterVolume(0, 0.1f);
            service.SetMasterVolume(0, 0.2f);
            break;
        case Event::Session:
            component->SetOnVolumeEvent([replace](TComponent*, bool, float, bool) { replace(); });
            service.SetSessionVolume(0.1f, false);
            service.SetSessionVolume(0.2f, false);
            break;
        case Event::State:
            component->SetOnStateEvent([replace](std::int32_t) { replace(); });
            service.SetSessionState(AudioSessionStateActive);
            service.SetSessionState(AudioSessionStateInactive);
            break;
        }
        Deliver();
        EXPECT_EQ(seen, std::vector<std::string>{capture});
        EXPECT_EQ(laterCalls, c.clear ? 0 : 1);
    }
}

TEST_F(Dispatch, HandlerMayFreeTheComponentThatRaisedTheEvent)
{
    const std::string capture(64, 'x');
    std::vector<std::string> seen;
    component->SetOnMasterVolumeEvent([this, &seen, capture](TComponent*, bool, float, bool) {
        component.reset();
        // Runs after the component that held this closure is gone, so the closure and its captured
        // string must be kept alive by the call itself.
        seen.push_back(capture);
    });
    service.SetMasterVolume(0, 0.3f);
    service.SetMasterVolume(0, 0.4f); // its message goes with the window
    Deliver();
    EXPECT_EQ(component, nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{capture});
}

// Only the component ends its hidden window: a close request or destroy notice from outside
// leaves it receiving.
TEST_F(Dispatch, CloseOrDestroyFromOutsideLeavesTheHiddenWindow)
{
    HWND window = Access::Window(*component);
    PostMessageW(window, WM_CLOSE, 0, 0);
    PostMessageW(window, WM_DESTROY, 0, 0);
    DispatchPendingMessages();
    // The same request once more, this time sent straight to the window procedure and not through
    // the queue. Both ways have to leave the window standing.
    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
    ASSERT_TRUE(IsWindow(window));
    service.SetMasterVolume(0, 0.7f);
    Deliver();
    ASSERT_EQ(master.size(), 1u);
    EXPECT_EQ(master[0].volume, 0.7f);
    component.reset();
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(Dispatch, WritingTheSameSuppressValueCallsNothing)
{
    service.ClearCalls();
    component->SetSuppressEvent(false);
    EXPECT_TRUE(service.Journal().empty());
    EXPECT_FALSE(component->SuppressEvent());
}

TEST_F(Dispatch, SuppressingWithdrawsBothRegistrationsButQueuedMessagesStillCount)
{
    service.SetMasterVolume(0, 0.9f);
    // Only the reports are awaited and nothing is pumped, so one message is still in the queue
    // when events are suppressed. That message raises its event in the pump below.
    service.Flush();
    component->SetSuppressEvent(true);
    EXPECT_TRUE(component->SuppressEvent());
    EXPECT_EQ(service.EndpointRegistrations(0), 0u);
    EXPECT_EQ(service.SessionRegistrations(), 0u);
    DispatchPendingMessages();
    ASSERT_EQ(master.size(), 1u);

    service.SetMasterVolume(0, 0.1f);
    Deliver();
    EXPECT_EQ(master.size(), 1u);

    component->SetSuppressEvent(false);
    EXPECT_EQ(service.EndpointRegistrations(0), 1u);
    EXPECT_EQ(service.SessionRegistrations(), 1u);
    // The change to 0.1 was made while nothing was registered and is not reported afterwards, so
    // the second recorded event is this one.
    service.SetMasterVolume(0, 0.2f);
    Deliver();
    ASSERT_EQ(master.size(), 2u);
    EXPECT_EQ(master[1].volume, 0.2f);
}

TEST_F(Dispatch, FailedEndpointStepRaisesLeavesTheSessionAndTakesTheValue)
{
    // Suppression is switched on first so that switching it off has to register again, which is
    // the call made to fail.
    component->SetSuppressEvent(true);
    service.Fail(Call::RegisterControlChangeNotify, E_FAIL);
    try {
        component->SetSuppressEvent(false);
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), u"Unable to (un)register AudioEndpointEvents");
    }
    // The property already holds the new value when the exception leaves the setter. The session
    // step comes after the endpoint step and is not reached, hence no registration.
    EXPECT_FALSE(component->SuppressEvent());
    EXPECT_EQ(service.SessionRegistrations(), 0u);
}

TEST_F(Dispatch, FailedSessionStepRaisesItsOwnText)
{
    service.Fail(Call::UnregisterSessionNotification, E_FAIL);
    try {
        component->SetSuppressEvent(true);
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), u"Unable to (un)register AudioSessionNotification");
    }
    EXPECT_TRUE(component->SuppressEvent());
    // The endpoint step ran first and succeeded, so its registration is gone even though the
    // session step failed.
    EXPECT_EQ(service.EndpointRegistrations(0), 0u);
    // Lifts the failure before TearDown frees the component, which still has its session
    // registration.
    service.ClearFaults();
}

TEST_F(ModernAudioFixture, SuppressingWithoutASelectionWithdrawsTheSessionCallbackOnly)
{
    AddDevice(u"Speakers");
    TAudioVolume component(nullptr);
    component.SetSuppressEvent(true);
    EXPECT_EQ(service.SessionRegistrations(), 0u);
    // No device was selected, so there is no endpoint callback to withdraw, and the call must not
    // even be attempted.
    EXPECT_EQ(service.CallCount(Call::UnregisterControlChangeNotify), 0u);
}

} // namespace
