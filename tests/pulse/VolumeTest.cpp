// Endpoint volume over the server's sink volumes: readings equal to what pactl shows, setters
// that keep the balance, and reports of real changes only, with the right event context.
#include "PulseFixture.h"

#include <pulse/volume.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

namespace {

// The two contexts differ, so a report that carries the context of the wrong call is noticed.
constexpr GUID kVolumeContext = {
    0x1f2e3d4c, 0x5b6a, 0x4789, {0x9a, 0xab, 0xbc, 0xcd, 0xde, 0xef, 1, 2}};
constexpr GUID kOtherContext = {
    0x2f2e3d4c, 0x5b6a, 0x4789, {0x9a, 0xab, 0xbc, 0xcd, 0xde, 0, 1, 2}};

// The raw channel volumes `pactl get-sink-volume` shows ("front-left: 24248 /  37% / ...").
std::vector<pa_volume_t> PactlVolumes(pulse_test::PrivateSoundServer& server,
                                      const std::string& sink)
{
    const std::string shown = server.Pactl("get-sink-volume " + sink);
    // Takes the raw number that stands between a colon and a slash, one per channel in the
    // server's order. Percentages and decibels do not follow a colon, so "front-left: 24248 /  37%
    // / ..." gives just 24248.
    const std::regex channel(R"(: (\d+) /)");
    std::vector<pa_volume_t> volumes;
    // The iterator refers to both the text and the expression without copying them, so both have
    // to be named locals that outlive the loop.
    for (auto match = std::sregex_iterator(shown.begin(), shown.end(), channel);
         match != std::sregex_iterator(); ++match)
        volumes.push_back(static_cast<pa_volume_t>(std::stoul((*match)[1])));
    return volumes;
}

bool PactlMute(pulse_test::PrivateSoundServer& server, const std::string& sink)
{
    return server.Pactl("get-sink-mute " + sink).find("yes") != std::string::npos;
}

// Turns the server's units into a scalar: 65536 is 1.0 and 32768 is 0.5. The divisor is a power of
// two, so the division is exact for volumes up to 2^24, and the tests can compare with == instead
// of a tolerance.
float Scalar(pa_volume_t volume)
{
    return static_cast<float>(volume) / static_cast<float>(PA_VOLUME_NORM);
}

class VolumeTest : public PulseFixture {
protected:
    void SetUp() override
    {
        PulseFixture::SetUp();
        // The order gives the indexes: Device(0) is the stereo sink, Device(1) the one with six
        // channels.
        Start({{"speakers", "Speakers"}, {"surround", "Surround", "s16le", 48000, 6}});
        speakers_ = Activate<IAudioEndpointVolume>(Device(0).get(), IID_IAudioEndpointVolume);
        surround_ = Activate<IAudioEndpointVolume>(Device(1).get(), IID_IAudioEndpointVolume);
    }

    // What the endpoint interface reads, in the server's units.
    struct Readings {
        pa_volume_t master;
        std::vector<pa_volume_t> channels;
        bool mute;
        // Compares master, channels and mute, so one EXPECT_EQ covers the whole state of a sink.
        bool operator==(const Readings&) const = default;
    };
    static Readings Read(IAudioEndpointVolume* volume)
    {
        Readings readings{};
        float master = 0.0f;
        EXPECT_EQ(volume->GetMasterVolumeLevelScalar(&master), S_OK);
        // The cast cuts off the fraction, but a scalar that is a whole number of units over 65536
        // comes back exactly: 24248 / 65536 * 65536 is 24248. A reading that is slightly too low
        // would end up one unit short and fail the comparison.
        readings.master = static_cast<pa_volume_t>(master * PA_VOLUME_NORM);
        UINT count = 0;
        EXPECT_EQ(volume->GetChannelCount(&count), S_OK);
        for (UINT channel = 0; channel < count; ++channel) {
            float level = 0.0f;
            EXPECT_EQ(volume->GetChannelVolumeLevelScalar(channel, &level), S_OK);
            readings.channels.push_back(static_cast<pa_volume_t>(level * PA_VOLUME_NORM));
        }
        float beyond = 0.0f;
        // Valid channels run from 0 to count - 1, so count itself is the first index that must be
        // refused.
        EXPECT_EQ(volume->GetChannelVolumeLevelScalar(count, &beyond), E_INVALIDARG);
        BOOL mute = FALSE;
        EXPECT_EQ(volume->GetMute(&mute), S_OK);
        readings.mute = mute != FALSE;
        return readings;
    }
    Readings Shown(const std::string& sink)
    {
        const std::vector<pa_volume_t> channels = PactlVolumes(Server(), sink);
        // The master is the loudest channel: 30, 60, 45, 10, 0 and 100 percent make a master of
        // 100 percent. The list must not be empty, as the maximum is dereferenced.
        return {*std::max_element(channels.begin(), channels.end()), channels,
                PactlMute(Server(), sink)};
    }

    // The returned pointer is what the caller needs for unregistering, and it has to do so itself:
    // TearDown releases the endpoints but undoes no registration.
    TComPtr<RecordingVolumeCallback> Listen(IAudioEndpointVolume* volume)
    {
        auto callback = MakeRecorder<RecordingVolumeCallback>();
        EXPECT_EQ(volume->RegisterControlChangeNotify(callback.get()), S_OK);
        return callback;
    }

    void TearDown() override
    {
        // The fixture's own references go first; otherwise the two endpoints would still be held
        // when the check is made.
        speakers_.reset();
        surround_.reset();
        ExpectAllReleased();
    }

    TComPtr<IAudioEndpointVolume> speakers_;
    TComPtr<IAudioEndpointVolume> surround_;
};

// Each change is real, so each is reported once; a reading made on the report shows it.
TEST_F(VolumeTest, ReadingsOnAReportEqualThoseOfPactl)
{
    const auto speakers = Listen(speakers_.get());
    const auto surround = Listen(surround_.get());
    // Every step differs from the state the sink is in at that point. A step that repeated it
    // would bring no report, and the wait below would run out.
    const char* changes[] = {
        "set-sink-volume speakers 37%",  "set-sink-volume surround 30% 60% 45% 10% 0% 100%",
        "set-sink-volume speakers 150%", "set-sink-mute surround 1",
        "set-sink-volume speakers 0",    "set-sink-mute surround 0"};
    std::size_t reported = 0;
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        Server().Pactl(change);
        ++reported;
        // The service answers from what it knows, which may lag behind pactl, so the reading waits
        // for the report. The reports of both sinks are added up, since a step changes one sink or
        // the other.
        ASSERT_TRUE(
            Eventually([&] { return speakers->Reports().size() + surround->Reports().size(); },
                       [&](std::size_t count) { return count >= reported; }));
        // Both sinks are compared after every step, so a change that ended up on the wrong sink
        // shows at once.
        EXPECT_EQ(Read(speakers_.get()), Shown("speakers"));
        EXPECT_EQ(Read(surround_.get()), Shown("surround"));
    }
    EXPECT_EQ(speakers_->UnregisterControlChangeNotify(speakers.get()), S_OK);
    EXPECT_EQ(surround_->UnregisterControlChangeNotify(surround.get()), S_OK);
}

TEST_F(VolumeTest, AChangeByAnotherProgramReachesItsSinksCallbacksAloneWithGuidNull)
{
    const auto speakers = Listen(speakers_.get());
    const auto surround = Listen(surround_.get());
    // The first channel is the louder one, so the master in the report has to equal shown[0].
    Server().Pactl("set-sink-volume speakers 40% 20%");
    ASSERT_TRUE(speakers->WaitFor(1));
    // Reports come in the order of the changes, so once this one is there, any report of the
    // change above for the surround sink would be too.
    Server().Pactl("set-sink-mute surround 1");
    ASSERT_TRUE(surround->WaitFor(1));

    const std::vector<VolumeReport> reports = speakers->Reports();
    ASSERT_EQ(reports.size(), 1u);
    const std::vector<pa_volume_t> shown = PactlVolumes(Server(), "speakers");
    EXPECT_TRUE(IsEqualGUID(reports[0].context, GUID_NULL));
    EXPECT_FALSE(reports[0].muted);
    EXPECT_EQ(reports[0].master, Scalar(shown[0]));
    EXPECT_EQ(reports[0].channels, (std::vector<float>{Scalar(shown[0]), Scalar(shown[1])}));
    // Callbacks arrive on a thread other than the one that made the registration, so what they
    // share with the test needs synchronization.
    EXPECT_NE(reports[0].thread, std::this_thread::get_id());
    ASSERT_EQ(surround->Reports().size(), 1u);
    EXPECT_TRUE(surround->Reports()[0].muted);
    EXPECT_EQ(surround->Reports()[0].channels.size(), 6u);

    EXPECT_EQ(speakers_->UnregisterControlChangeNotify(speakers.get()), S_OK);
    EXPECT_EQ(surround_->UnregisterControlChangeNotify(surround.get()), S_OK);
}

TEST_F(VolumeTest, SinkEventsThatChangeNeitherVolumeNorMuteReportNothing)
{
    const auto speakers = Listen(speakers_.get());
    // None of the first three commands changes volume or mute. The mute that follows marks the
    // end: reports come in order, so a wrong one would stand before it, not muted, and make the
    // count 2.
    Server().Pactl("suspend-sink speakers 1");
    Server().Pactl("suspend-sink speakers 0");
    Server().Pactl("set-sink-volume speakers 100%"); // as it is
    Server().Pactl("set-sink-mute speakers 1");
    ASSERT_TRUE(speakers->WaitFor(1));
    const std::vector<VolumeReport> reports = speakers->Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].muted);
    EXPECT_EQ(reports[0].master, 1.0f);
    EXPECT_EQ(speakers_->UnregisterControlChangeNotify(speakers.get()), S_OK);
}

TEST_F(VolumeTest, SettersKeepTheBalanceAndTheirReportsCarryTheCallersContext)
{
    // Starts out of balance, with the second channel twice as loud as the first. This comes before
    // Listen because the three reports expected below leave no room for it.
    Server().Pactl("set-sink-volume speakers 30% 60%");
    const std::vector<pa_volume_t> before = PactlVolumes(Server(), "speakers");
    const auto speakers = Listen(speakers_.get());

    ASSERT_EQ(speakers_->SetMasterVolumeLevelScalar(0.5f, &kVolumeContext), S_OK);
    // The loudest channel at the new volume, the other one in the same proportion to it (to the
    // server's step).
    const std::vector<pa_volume_t> after = PactlVolumes(Server(), "speakers");
    ASSERT_EQ(after.size(), 2u);
    // The second channel was the louder one, so it takes the new volume: 32768 units. The first,
    // at half of it, ends near 16384.
    EXPECT_EQ(after[1], PA_VOLUME_NORM / 2);
    // The factor 1.0 makes the whole calculation floating point; with the unsigned integers alone,
    // the division would cut off the fraction.
    EXPECT_NEAR(after[0], 1.0 * before[0] * after[1] / before[1], 1.0);
    ASSERT_EQ(speakers_->SetMute(TRUE, &kOtherContext), S_OK);
    EXPECT_EQ(speakers_->SetMute(TRUE, &kVolumeContext), S_FALSE); // no change, no report
    EXPECT_TRUE(PactlMute(Server(), "speakers"));
    Server().Pactl("set-sink-mute speakers 0");
    // The unmute by pactl comes last and marks the end. Had the repeated SetMute been reported,
    // that report would stand third, in place of this one, still muted and with the wrong context.
    ASSERT_TRUE(speakers->WaitFor(3));

    const std::vector<VolumeReport> reports = speakers->Reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(IsEqualGUID(reports[0].context, kVolumeContext));
    EXPECT_EQ(reports[0].master, 0.5f);
    EXPECT_FALSE(reports[0].muted);
    EXPECT_TRUE(IsEqualGUID(reports[1].context, kOtherContext));
    EXPECT_TRUE(reports[1].muted);
    EXPECT_TRUE(IsEqualGUID(reports[2].context, GUID_NULL));
    EXPECT_FALSE(reports[2].muted);
    EXPECT_EQ(speakers_->UnregisterControlChangeNotify(speakers.get()), S_OK);
}

// A master scalar above 1.0 is the server amplifying: the getter shows it, as pactl does, and
// the setter takes it, up to the server's own limit.
TEST_F(VolumeTest, ScalarsAboveOneAreTheServersAmplification)
{
    ASSERT_EQ(speakers_->SetMasterVolumeLevelScalar(1.5f, nullptr), S_OK);
    // 1.5 is 98304 units. The multiplication comes first; 3 / 2 by itself would be 1 in integers.
    EXPECT_EQ(Shown("speakers").master, PA_VOLUME_NORM * 3 / 2);
    float master = 0.0f;
    ASSERT_EQ(speakers_->GetMasterVolumeLevelScalar(&master), S_OK);
    EXPECT_EQ(master, 1.5f);
    // One value below the range, one that is not a number, and one far above the server's limit.
    // NaN compares false with any bound, so a check that only asks whether the value is too small
    // or too large would let it through.
    for (const float invalid : {-0.01f, std::nanf(""), 1e6f}) {
        EXPECT_EQ(speakers_->SetMasterVolumeLevelScalar(invalid, nullptr), E_INVALIDARG) << invalid;
        // A refused value must leave the sink as the last valid call set it.
        EXPECT_EQ(Shown("speakers").master, PA_VOLUME_NORM * 3 / 2);
    }
}

TEST_F(VolumeTest, ACallbackMayUnregisterItselfWhileItIsCalled)
{
    const auto leaving = MakeRecorder<RecordingVolumeCallback>();
    HRESULT unregistered = E_FAIL;
    // The hook refers to the local pointer and does not copy it: a counted copy stored in the
    // callback itself would keep the callback alive for good. The result starts as E_FAIL, so a
    // hook that did not run would fail the check below.
    leaving->during = [&] {
        unregistered = speakers_->UnregisterControlChangeNotify(leaving.get());
    };
    ASSERT_EQ(speakers_->RegisterControlChangeNotify(leaving.get()), S_OK);
    const auto staying = Listen(speakers_.get());
    Server().Pactl("set-sink-volume speakers 20%");
    ASSERT_TRUE(staying->WaitFor(1));
    Server().Pactl("set-sink-volume speakers 30%");
    // The second report to the callback that stays shows that the second change has been
    // delivered, so the one that left can be checked for having seen just the first.
    ASSERT_TRUE(staying->WaitFor(2));
    EXPECT_EQ(unregistered, S_OK);
    EXPECT_EQ(leaving->Reports().size(), 1u);
    EXPECT_EQ(Service().Registrations(), 1u);
    EXPECT_EQ(speakers_->UnregisterControlChangeNotify(staying.get()), S_OK);
}

TEST_F(VolumeTest, EachRegistrationHoldsOneReferenceUntilItIsUndone)
{
    const auto callback = MakeRecorder<RecordingVolumeCallback>();
    // A second object for the same sink, to show that registrations belong to the sink and not to
    // the object they were made through.
    const auto other = Activate<IAudioEndpointVolume>(Device(0).get(), IID_IAudioEndpointVolume);
    ASSERT_EQ(speakers_->RegisterControlChangeNotify(callback.get()), S_OK);
    ASSERT_EQ(other->RegisterControlChangeNotify(callback.get()), S_OK);
    EXPECT_EQ(Service().Registrations(), 2u);
    // Four is the test's own reference, one for each of the two registrations, and the one this
    // AddRef adds, which is given back at once.
    EXPECT_EQ(callback->AddRef(), 4u);
    callback->Release();
    // Registered with the sink: any of its objects undoes it, one registration at a time.
    EXPECT_EQ(other->UnregisterControlChangeNotify(callback.get()), S_OK);
    EXPECT_EQ(speakers_->UnregisterControlChangeNotify(callback.get()), S_OK);
    // The two registrations have been undone, so a third attempt finds none left.
    EXPECT_EQ(speakers_->UnregisterControlChangeNotify(callback.get()),
              static_cast<HRESULT>(0x80070490u)); // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
    EXPECT_EQ(surround_->RegisterControlChangeNotify(nullptr), E_POINTER);
    // Two is the test's own reference and the probe's. There is no wait here, so each Unregister
    // must have given up its reference by the time it returned.
    EXPECT_EQ(callback->AddRef(), 2u);
    callback->Release();
}

} // namespace
