// When the endpoint library goes: only once nothing of it is alive or locked, its threads have
// ended, and no thread can still be inside a call into it.
#include "InprocFixture.h"

#include "PrivatePulseServer.h"
#include "ScopedEnvironment.h"

namespace {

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

} // namespace
