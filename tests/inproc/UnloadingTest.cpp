// When the endpoint library goes: only once nothing of it is alive or locked, its threads have
// ended, and no thread can still be inside a call into it.
#include "InprocFixture.h"

#include "PrivatePulseServer.h"
#include "ScopedEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// How long a library thread stays in a callback after the library was asked whether it can go:
// enough for the asking thread to be inside DllCanUnloadNow, waiting for the library's threads,
// when the callback goes on. A shorter stay can only let a fault slip by; it never fails a sound
// library.
constexpr auto kAMoment = std::chrono::milliseconds(200);

// Ends the test process with a failure if it is still watching after a bound far above what the
// watched calls take: a deadlock there could otherwise only hang the test.
class DeadlockWatch {
public:
    explicit DeadlockWatch(const char* what)
        : thread_([this, what] {
              if (done_.Wait(std::chrono::seconds(60)))
                  return;
              ADD_FAILURE() << what << " has not returned after a minute: deadlocked";
              std::fflush(stdout);
              std::_Exit(EXIT_FAILURE);
          })
    {
    }
    ~DeadlockWatch()
    {
        done_.Raise();
        thread_.join();
    }
    DeadlockWatch(const DeadlockWatch&) = delete;
    DeadlockWatch& operator=(const DeadlockWatch&) = delete;

private:
    Signal done_;
    std::thread thread_;
};

TComPtr<IClassFactory> ClassObject()
{
    TComPtr<IClassFactory> factory;
    EXPECT_EQ(CoGetClassObject(CLSID_MMDeviceEnumerator, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, factory.receive_vpp()),
              S_OK);
    return factory;
}

// Another thread in COM that passes through the runtime only when told to.
class OtherThreadInCom {
public:
    OtherThreadInCom()
        : thread_([this] {
              const ComEntry com;
              entered_.Raise();
              pass_.Wait();
              CoFreeUnusedLibraries();
              passed_.Raise();
              leave_.Wait();
          })
    {
        entered_.Wait();
    }
    ~OtherThreadInCom()
    {
        pass_.Raise();
        leave_.Raise();
        thread_.join();
    }

    void PassThroughTheRuntime()
    {
        pass_.Raise();
        passed_.Wait();
    }

private:
    Signal entered_, pass_, passed_, leave_;
    std::thread thread_;
};

TEST(UnloadingTest, GoesAtOnceWhenUnusedAndNoOtherThreadIsInCom)
{
    const ComEntry com;
    ClassObject().reset();
    ASSERT_TRUE(IsMapped(kLibrary));
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsMapped(kLibrary));
}

TEST(UnloadingTest, WaitsForEveryOtherThreadInComToPassThroughTheRuntime)
{
    const ComEntry com;
    OtherThreadInCom other;
    ClassObject().reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsMapped(kLibrary)) << "the other thread may still be ending a call into it";
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsMapped(kLibrary)) << "the other thread has not passed yet";

    // This thread was at a point of the runtime itself when the library said it could go.
    other.PassThroughTheRuntime();
    EXPECT_FALSE(IsMapped(kLibrary)) << "the other thread's own call lets it go";
}

TEST(UnloadingTest, ARequestAfterItSaidItCouldGoStartsTheWaitAnew)
{
    const ComEntry com;
    OtherThreadInCom other;
    ClassObject().reset();
    CoFreeUnusedLibraries();
    ClassObject().reset(); // this thread may have handed objects of it to the other since
    other.PassThroughTheRuntime();
    EXPECT_TRUE(IsMapped(kLibrary)) << "this thread has not passed since the library said so anew";
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsMapped(kLibrary));
}

TEST(UnloadingTest, StaysWhileItsClassObjectIsHeldOrLocked)
{
    const ComEntry com;
    TComPtr<IClassFactory> factory = ClassObject();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsMapped(kLibrary)) << "its class object is held";

    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsMapped(kLibrary)) << "it is locked";

    factory = ClassObject();
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), E_UNEXPECTED) << "no lock is left to let go";
    factory.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsMapped(kLibrary));
}

// A callback that lets the library's last objects go and asks for unused libraries to be freed
// runs on the library's own notification thread: the library must not go under it. It goes at
// the next request from outside, once that thread is done.
TEST(UnloadingTest, StaysWhenItsOwnThreadAsksForItToGo)
{
    const pulse_test::PrivatePulseServer server(
        std::vector<pulse_test::NullSink>{{"stereo48", "Speakers"}});
    const ScopedEnvironment aim("PULSE_SERVER", server.Address());
    const ComEntry com;
    auto endpoint = std::make_shared<EndpointVolume>();
    ASSERT_EQ(endpoint->Open(), S_OK);

    Signal released, asked;
    std::atomic<bool> mappedAfterAsking{false};
    TComPtr<VolumeCallback> callback =
        VolumeCallback::Make([&, endpoint, once = std::make_shared<std::once_flag>()](
                                 const AUDIO_VOLUME_NOTIFICATION_DATA&) {
            std::call_once(*once, [&] {
                released.Wait();
                endpoint->Reset();
                CoFreeUnusedLibraries();
                mappedAfterAsking = IsMapped(kLibrary);
                asked.Raise();
            });
        });
    ASSERT_EQ(endpoint->volume->RegisterControlChangeNotify(callback.get()), S_OK);
    ASSERT_EQ(endpoint->volume->SetMasterVolumeLevelScalar(0.5f, nullptr), S_OK);
    released.Raise();
    ASSERT_TRUE(asked.Wait());
    EXPECT_TRUE(mappedAfterAsking);

    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsMapped(kLibrary));
}

// The library's notification thread is in a callback when the library is asked whether it can
// go: it has let the library's last objects go, and then asks COM for a class object. The library
// ends its connection and waits for that thread before it answers, so COM's table of libraries
// must not be locked meanwhile: the request would wait for the lock, and the asking thread for
// the request.
TEST(UnloadingTest, ItsThreadMayAskForAClassObjectWhileItIsAskedWhetherItCanGo)
{
    const pulse_test::PrivatePulseServer server(
        std::vector<pulse_test::NullSink>{{"stereo48", "Speakers"}});
    const ScopedEnvironment aim("PULSE_SERVER", server.Address());
    const ComEntry com;
    auto endpoint = std::make_shared<EndpointVolume>();
    ASSERT_EQ(endpoint->Open(), S_OK);

    Signal released, asking, answered;
    std::atomic<HRESULT> answer{E_FAIL};
    TComPtr<VolumeCallback> callback =
        VolumeCallback::Make([&, endpoint, once = std::make_shared<std::once_flag>()](
                                 const AUDIO_VOLUME_NOTIFICATION_DATA&) {
            std::call_once(*once, [&] {
                endpoint->Reset();
                released.Raise();
                asking.Wait();
                std::this_thread::sleep_for(kAMoment);
                const ComEntry itsOwn;
                TComPtr<IClassFactory> factory;
                answer = CoGetClassObject(CLSID_MMDeviceEnumerator, CLSCTX_INPROC_SERVER, nullptr,
                                          IID_IClassFactory, factory.receive_vpp());
                factory.reset();
                answered.Raise();
            });
        });
    ASSERT_EQ(endpoint->volume->RegisterControlChangeNotify(callback.get()), S_OK);
    ASSERT_EQ(endpoint->volume->SetMasterVolumeLevelScalar(0.5f, nullptr), S_OK);
    ASSERT_TRUE(released.Wait());
    {
        const DeadlockWatch watch("CoFreeUnusedLibraries");
        asking.Raise();
        CoFreeUnusedLibraries();
    }
    ASSERT_TRUE(answered.Wait());
    EXPECT_EQ(answer.load(), S_OK);
    EXPECT_TRUE(IsMapped(kLibrary)) << "its thread asked for a class object before it answered";

    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsMapped(kLibrary));
}

// What a callback holds of the old connection, let go on the lost connection's notification
// thread once the service has connected anew: the connection's last holders, so that the thread
// ends its own connection and finishes alone, then stays a moment.
class OldConnectionHolders {
public:
    OldConnectionHolders(std::shared_ptr<EndpointVolume> endpoint, Signal& lost,
                         Signal& reconnected, Signal& released, Signal& asking,
                         std::atomic<bool>& finished)
        : endpoint_(std::move(endpoint)), lost_(lost), reconnected_(reconnected),
          released_(released), asking_(asking), finished_(finished)
    {
    }
    OldConnectionHolders(const OldConnectionHolders&) = delete;
    OldConnectionHolders& operator=(const OldConnectionHolders&) = delete;
    ~OldConnectionHolders()
    {
        lost_.Raise();
        reconnected_.Wait();
        endpoint_.reset();
        released_.Raise();
        asking_.Wait();
        std::this_thread::sleep_for(kAMoment);
        finished_ = true;
    }

private:
    std::shared_ptr<EndpointVolume> endpoint_;
    Signal &lost_, &reconnected_, &released_, &asking_;
    std::atomic<bool>& finished_;
};

// When the server is lost, the lost connection lets its callbacks go on its notification thread;
// a callback that lets the connection's last holders go there ends the connection on its own
// thread, which then finishes alone. The library may go only once that thread has ended.
TEST(UnloadingTest, GoesOnlyOnceAThreadLeftFinishingByALostServerHasEnded)
{
    pulse_test::PrivatePulseServer server(
        std::vector<pulse_test::NullSink>{{"stereo48", "Speakers"}});
    const ScopedEnvironment aim("PULSE_SERVER", server.Address());
    const ComEntry com;
    auto endpoint = std::make_shared<EndpointVolume>();
    ASSERT_EQ(endpoint->Open(), S_OK);

    Signal lost, reconnected, released, asking;
    std::atomic<bool> finished{false};
    TComPtr<VolumeCallback> callback =
        VolumeCallback::Make([holders = std::make_shared<OldConnectionHolders>(
                                  endpoint, lost, reconnected, released, asking, finished)](
                                 const AUDIO_VOLUME_NOTIFICATION_DATA&) {});
    ASSERT_EQ(endpoint->volume->RegisterControlChangeNotify(callback.get()), S_OK);
    // Only the registration holds the callback now, and only the callback the old connection's
    // objects.
    callback.reset();
    endpoint.reset();

    server.Restart();
    ASSERT_TRUE(lost.Wait()) << "the lost connection let its callbacks go";
    TComPtr<IMMDeviceEnumerator> fresh;
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IMMDeviceEnumerator, fresh.receive_vpp()),
              S_OK);
    reconnected.Raise();
    ASSERT_TRUE(released.Wait());
    fresh.reset();

    asking.Raise();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(finished) << "the library went while its finishing thread still ran";
    EXPECT_FALSE(IsMapped(kLibrary));
}

} // namespace
