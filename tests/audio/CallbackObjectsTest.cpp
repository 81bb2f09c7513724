// The two callback objects: what they answer, what they store and what they post.
#include "AudioVolume.h"

#include "MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// One message as the window procedure received it. The parameters are kept raw because their
// meaning depends on the message: a volume message carries the address of a record in the callback
// object, so a test must keep that object alive until it has finished reading through the address.
struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A hidden window that records what reaches it.
class RecordingWindow {
public:
    // The lambda holds this object's address, so a RecordingWindow has to stay where it was built
    // for as long as the window exists.
    RecordingWindow()
        : handle(AllocateHWnd([this](TMessage& m) {
              // This runs during dispatch, not at the moment of posting, so tests pump the queue
              // before they look at posted.
              posted.push_back({m.Msg, m.WParam, m.LParam});
          }))
    {
    }
    ~RecordingWindow() { DeallocateHWnd(handle); }
    HWND handle;
    std::vector<Posted> posted;
};

template <class T> TComPtr<T> MakeCallback(HWND window)
{
    // A new object starts with no references and Share takes the first, so RefCount reads 1 while
    // this pointer is the sole owner.
    auto object = TComPtr<T>::Share(new T);
    object->SetWindowHandle(window);
    return object;
}

AUDIO_VOLUME_NOTIFICATION_DATA Notification(float volume, BOOL muted, const GUID& context)
{
    // Zeroing comes first so that fields not set below have known values. One channel fits the
    // single-element volume array that the structure declares, so no trailing storage is needed.
    AUDIO_VOLUME_NOTIFICATION_DATA data{};
    data.guidEventContext = context;
    data.bMuted = muted;
    data.fMasterVolume = volume;
    data.nChannels = 1;
    data.afChannelVolumes[0] = volume;
    return data;
}

// The sixteen bytes are all different and nonzero, so a lost or swapped part of the context would
// show in a comparison.
const GUID SomeContext = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

TEST(CallbackObjects, AnswerUnknownAndTheirOwnInterfaceOnly)
{
    auto session = MakeCallback<TAudioSessionEvents>(nullptr);
    auto endpoint = MakeCallback<TAudioEndpointEvents>(nullptr);
    struct Case {
        IUnknown* object;
        const IID* iid;
        bool answered;
    };
    // The rows borrow their pointers and add no references, so the counts read after the loop show
    // just what QueryInterface left behind.
    const Case cases[] = {
        {static_cast<IAudioSessionEvents*>(session.get()), &IID_IUnknown, true},
        {static_cast<IAudioSessionEvents*>(session.get()), &IID_IAudioSessionEvents, true},
        {static_cast<IAudioSessionEvents*>(session.get()), &IID_IAudioEndpointVolumeCallback,
         false},
        {static_cast<IAudioSessionEvents*>(session.get()), &IID_IMMDevice, false},
        {static_cast<IAudioEndpointVolumeCallback*>(endpoint.get()), &IID_IUnknown, true},
        {static_cast<IAudioEndpointVolumeCallback*>(endpoint.get()),
         &IID_IAudioEndpointVolumeCallback, true},
        {static_cast<IAudioEndpointVolumeCallback*>(endpoint.get()), &IID_IAudioSessionEvents,
         false},
    };
    for (const Case& c : cases) {
        // The output starts non-null so that a refusal must actively clear it. A QueryInterface
        // that returned E_NOINTERFACE and left the pointer alone would fail the null check.
        void* answer = reinterpret_cast<void*>(1);
        const HRESULT result = c.object->QueryInterface(*c.iid, &answer);
        if (c.answered) {
            EXPECT_EQ(result, S_OK);
            ASSERT_NE(answer, nullptr);
            // A successful query hands over a reference. Each object is answered twice in the
            // table, so without this release both final counts would be 3 instead of 1.
            static_cast<IUnknown*>(answer)->Release();
        } else {
            EXPECT_EQ(result, E_NOINTERFACE);
            EXPECT_EQ(answer, nullptr);
        }
    }
    EXPECT_EQ(session->RefCount(), 1u);
    EXPECT_EQ(endpoint->RefCount(), 1u);
}

TEST(CallbackObjects, SessionMethodsThatDoNothingReturnOkAndPostNothing)
{
    RecordingWindow window;
    // The object gets a real window, so the zero dispatched messages at the end mean that these
    // methods post nothing, not that there was nowhere to post.
    auto session = MakeCallback<TAudioSessionEvents>(window.handle);
    float volumes[2] = {0.1f, 0.2f};
    GUID grouping{};
    EXPECT_EQ(session->OnDisplayNameChanged(AsWide(u"name"), &SomeContext), S_OK);
    EXPECT_EQ(session->OnIconPathChanged(AsWide(u"icon"), &SomeContext), S_OK);
    EXPECT_EQ(session->OnChannelVolumeChanged(2, volumes, 1, &SomeContext), S_OK);
    EXPECT_EQ(session->OnGroupingParamChanged(&grouping, &SomeContext), S_OK);
    EXPECT_EQ(session->OnSessionDisconnected(DisconnectReasonDeviceRemoval), S_OK);
    EXPECT_EQ(DispatchPendingMessages(), 0);
}

TEST(CallbackObjects, EndpointNotificationStoresThenPostsOneMessage)
{
    // Declared before the callback object and therefore destroyed after it, so the window is still
    // there when the callback's pointer is released.
    RecordingWindow window;
    auto endpoint = MakeCallback<TAudioEndpointEvents>(window.handle);
    auto data = Notification(0.25f, 2, SomeContext); // any nonzero mute counts
    EXPECT_EQ(endpoint->OnNotify(&data), S_OK);
    EXPECT_EQ(DispatchPendingMessages(), 1);
    ASSERT_EQ(window.posted.size(), 1u);
    const Posted& posted = window.posted[0];
    EXPECT_EQ(posted.message, WM_AUDIO_ENDPOINT_VOLUME);
    // Both parameters carry the address of the record instead of the volume itself. The receiver
    // has to read the values through it.
    ASSERT_EQ(posted.wParam, reinterpret_cast<WPARAM>(&endpoint->Record()));
    ASSERT_EQ(posted.lParam, reinterpret_cast<LPARAM>(&endpoint->Record()));
    const TEndpointVolume value = endpoint->Record().Latest();
    EXPECT_EQ(value.Volume, 0.25f);
    EXPECT_TRUE(value.Mute);
    EXPECT_TRUE(IsEqualGUID(value.EventContext, SomeContext));
}

TEST(CallbackObjects, SessionNotificationsStoreAndPost)
{
    RecordingWindow window;
    auto session = MakeCallback<TAudioSessionEvents>(window.handle);
    // The mute argument is 7 to show that a nonzero BOOL becomes true in the record and is not
    // compared with TRUE.
    EXPECT_EQ(session->OnSimpleVolumeChanged(0.5f, 7, &SomeContext), S_OK);
    EXPECT_EQ(session->OnStateChanged(AudioSessionStateActive), S_OK);
    DispatchPendingMessages();
    ASSERT_EQ(window.posted.size(), 2u);
    EXPECT_EQ(window.posted[0].message, WM_AUDIO_SESSION_VOLUME);
    EXPECT_EQ(window.posted[0].wParam, reinterpret_cast<WPARAM>(&session->Record()));
    const TSessionVolume value = session->Record().Latest();
    EXPECT_EQ(value.Volume, 0.5f);
    EXPECT_TRUE(value.Mute);
    EXPECT_EQ(window.posted[1].message, WM_AUDIO_SESSION_STATE);
    // The state travels by value in wParam, unlike the volume, so a later notification cannot
    // change what a queued state message says.
    EXPECT_EQ(window.posted[1].wParam, static_cast<WPARAM>(AudioSessionStateActive));
    EXPECT_EQ(window.posted[1].lParam, 0);
}

// A queued message is a pointer to the record, not a snapshot. After 0.3 and then 0.6 there are
// still two messages, one per notification, but reading through either gives 0.6.
TEST(CallbackObjects, LaterNotificationOverwritesTheRecordOfQueuedMessages)
{
    RecordingWindow window;
    auto endpoint = MakeCallback<TAudioEndpointEvents>(window.handle);
    auto first = Notification(0.3f, 0, GUID_NULL);
    auto second = Notification(0.6f, 0, GUID_NULL);
    endpoint->OnNotify(&first);
    endpoint->OnNotify(&second);
    DispatchPendingMessages();
    ASSERT_EQ(window.posted.size(), 2u);
    for (const Posted& posted : window.posted) {
        auto* record = reinterpret_cast<TNotificationRecord<TEndpointVolume>*>(posted.wParam);
        EXPECT_EQ(record->Latest().Volume, 0.6f);
    }
}

// A null window makes the post a message of the notifying thread itself, which no window
// procedure ever receives.
TEST(CallbackObjects, WithoutAWindowTheNotificationReachesNoWindow)
{
    auto endpoint = MakeCallback<TAudioEndpointEvents>(nullptr);
    auto data = Notification(0.4f, 1, SomeContext);
    EXPECT_EQ(endpoint->OnNotify(&data), S_OK);
    EXPECT_EQ(endpoint->Record().Latest().Volume, 0.4f);
    MSG msg;
    // A null window filter also retrieves messages posted to the thread, and those have a null
    // hwnd. Draining the queue keeps the leftover message from reaching a later test on this
    // thread.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        EXPECT_EQ(msg.hwnd, nullptr);
}

TEST(CallbackObjects, ReferenceCountChangesAtomicallyAndFreesWithTheLast)
{
    auto* object = new TAudioEndpointEvents;
    // This base reference keeps the releases in the threads from reaching zero and freeing the
    // object early. Four threads make 40,000 balanced pairs, so a lost update would leave a count
    // other than 1.
    object->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([object] {
            for (int i = 0; i < 10000; ++i) {
                object->AddRef();
                object->Release();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(object->RefCount(), 1u);
    EXPECT_NE(LiveObjectReport().find(u"TAudioEndpointEvents"), std::u16string::npos);
    // The last release destroys the object, so it must not be touched afterwards. The report,
    // which names the class just before, is what shows that it is gone.
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(LiveObjectReport().find(u"TAudioEndpointEvents"), std::u16string::npos);
}

// The record is handed from notification threads to the window thread without a lock: every
// read sees one notification's values whole, never a mix of two.
TEST(CallbackObjects, WindowThreadReadsWholeRecordsWhileNotificationsArrive)
{
    constexpr int Notifications = 20000;
    std::atomic<int> handled{0};
    std::atomic<bool> torn{false};
    auto endpoint = MakeCallback<TAudioEndpointEvents>(nullptr);
    HWND window = AllocateHWnd([&](TMessage& m) {
        if (m.Msg != WM_AUDIO_ENDPOINT_VOLUME)
            return;
        const TEndpointVolume value =
            reinterpret_cast<TNotificationRecord<TEndpointVolume>*>(m.WParam)->Latest();
        const GUID& context = value.EventContext;
        // Recovers the number behind the volume: 7 is sent as 7 / 20000, comes back as about 7,
        // and adding 0.5 before truncation absorbs the float error.
        const auto n = static_cast<std::uint32_t>(value.Volume * Notifications + 0.5f);
        std::uint32_t tail;
        std::memcpy(&tail, context.Data4 + 4, sizeof(tail));
        // An odd number must be muted and an even one not, and the number at the front of the
        // context must equal its copy at the end. Values mixed from two notifications can break
        // either match.
        if (value.Mute != (n % 2 == 1) || context.Data1 != tail)
            torn = true;
        // Counts messages, not distinct values: two messages may read the same record if a newer
        // notification arrived before the first was handled.
        ++handled;
    });
    // The window must be set before the threads start, or early notifications would miss it and
    // the count would not reach its target.
    endpoint->SetWindowHandle(window);
    auto notify = [&](int first) {
        // Steps of two split the range: one thread sends 0 to 19998, the other 1 to 19999. Both
        // write to the same record, so writers compete with each other as well as with the reader.
        for (int n = first; n < Notifications; n += 2) {
            GUID context{static_cast<DWORD>(n), 0, 0, {}};
            std::memcpy(context.Data4 + 4, &context.Data1, sizeof(DWORD));
            auto data = Notification(static_cast<float>(n) / Notifications, n % 2, context);
            endpoint->OnNotify(&data);
        }
    };
    std::thread even(notify, 0);
    std::thread odd(notify, 1);
    // The window belongs to this thread, so its messages have to be pumped here while the others
    // post. EXPECT rather than ASSERT matters: returning early would destroy joinable threads and
    // end the process.
    EXPECT_TRUE(PumpUntil([&] { return handled == Notifications; }));
    even.join();
    odd.join();
    EXPECT_FALSE(torn);
    // Destroyed after the joins, when nothing posts any more, and before the locals that its
    // handler captured by reference go away.
    DeallocateHWnd(window);
}

} // namespace
