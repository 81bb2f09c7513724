// Registered callbacks: one reference per registration, held until unregistered or until the
// service goes, and unregistering what is not registered fails.
#include "SimServiceFixture.h"

namespace simtest {
namespace {

// Supplies one device with default settings; the registration tests do not depend on its format or
// volume.
class RegistrationTest : public SimServiceTest {
protected:
    void SetUp() override
    {
        SimServiceTest::SetUp();
        device = service.AddDevice({});
    }

    std::uint32_t device = 0;
};

TEST_F(RegistrationTest, EndpointRegistrationHoldsOneReferenceEach)
{
    // Two interface objects for one device, used to show that registrations belong to the device
    // and not to the object that made them.
    const auto first = EndpointVolume(device);
    const auto second = EndpointVolume(device);

    ASSERT_EQ(first->RegisterControlChangeNotify(&endpointEvents), S_OK);
    ASSERT_EQ(second->RegisterControlChangeNotify(&endpointEvents), S_OK);
    EXPECT_EQ(service.EndpointRegistrations(device), 2u);
    EXPECT_EQ(endpointEvents.ForeignReferences(), 2);

    // Either object of the device reaches the device's one list.
    ASSERT_EQ(second->UnregisterControlChangeNotify(&endpointEvents), S_OK);
    // Takes back the registration made through first, using second. Two registrations need two
    // calls, whichever object makes them.
    ASSERT_EQ(second->UnregisterControlChangeNotify(&endpointEvents), S_OK);
    EXPECT_EQ(service.EndpointRegistrations(device), 0u);
    EXPECT_EQ(endpointEvents.ForeignReferences(), 0);

    // With the list empty, the call must fail and must not release a reference it does not hold;
    // the count below stays at 0.
    EXPECT_EQ(first->UnregisterControlChangeNotify(&endpointEvents), simaudio::kElementNotFound);
    EXPECT_EQ(endpointEvents.ForeignReferences(), 0);
}

TEST_F(RegistrationTest, SessionRegistrationHoldsOneReferenceEach)
{
    const auto control = SessionControl(device);

    ASSERT_EQ(control->RegisterAudioSessionNotification(&sessionEvents), S_OK);
    // The total and the count for this device agree, since the only registration was made there.
    EXPECT_EQ(service.SessionRegistrations(), 1u);
    EXPECT_EQ(service.SessionRegistrations(device), 1u);
    EXPECT_EQ(sessionEvents.ForeignReferences(), 1);

    ASSERT_EQ(control->UnregisterAudioSessionNotification(&sessionEvents), S_OK);
    EXPECT_EQ(service.SessionRegistrations(), 0u);
    EXPECT_EQ(sessionEvents.ForeignReferences(), 0);
    EXPECT_EQ(control->UnregisterAudioSessionNotification(&sessionEvents),
              simaudio::kElementNotFound);
}

TEST_F(RegistrationTest, NullCallbackIsRefused)
{
    const auto volume = EndpointVolume(device);
    const auto control = SessionControl(device);
    // A null callback is turned down at registration, so the list never holds an entry that could
    // not be called later.
    EXPECT_EQ(volume->RegisterControlChangeNotify(nullptr), E_POINTER);
    EXPECT_EQ(control->RegisterAudioSessionNotification(nullptr), E_POINTER);
    EXPECT_EQ(service.TotalRegistrations(), 0u);
}

TEST_F(RegistrationTest, ServiceReleasesWhatIsStillRegisteredWhenItGoes)
{
    // Declared outside the block, because their reference counts are read after the service has
    // been destroyed.
    FakeEndpointCallback endpoint; // outlive the service below
    FakeSessionEvents session;
    {
        // One service registered at a time: COM does not say which of two it would ask.
        service.Revoke();
        simaudio::AudioService shortLived;
        shortLived.AddDevice({});
        ASSERT_EQ(shortLived.Register(), S_OK);
        ASSERT_EQ(EndpointVolume(0)->RegisterControlChangeNotify(&endpoint), S_OK);
        ASSERT_EQ(SessionControl(0)->RegisterAudioSessionNotification(&session), S_OK);
        EXPECT_EQ(shortLived.TotalRegistrations(), 2u);
        // The interface objects above were temporaries and are already released, yet both
        // registrations remain. The service holds them, not the objects.
        EXPECT_EQ(shortLived.LiveObjects(), 0u);
        EXPECT_EQ(endpoint.ForeignReferences(), 1);
        EXPECT_EQ(session.ForeignReferences(), 1);
    }
    // Destroying the service has given back its one reference to each callback, although nothing
    // was unregistered.
    EXPECT_EQ(endpoint.ForeignReferences(), 0);
    EXPECT_EQ(session.ForeignReferences(), 0);
}

} // namespace
} // namespace simtest
