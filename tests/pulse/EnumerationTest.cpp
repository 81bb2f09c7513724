// The server's sinks as render endpoints: their order, ids, friendly names and mix formats, and
// the default endpoint.
#include "PulseFixture.h"

#include "MixFormat.h"
#include "ServerModel.h"
#include "SinkFacts.h"
#include "WaveFormat.h"

#include "System.h"

#include <mmreg.h>

#include <cmath>
#include <cstring>

namespace {

using pulse_test::NullSink;

// Compares what the endpoint interfaces answer with the sinks a test has started on its own sound
// server. Those tests go from an enumerator to a collection, a device and then its id, property
// store or audio client; changes made on the server reach the service later, so they are polled
// for. The remaining tests need no server: they fill PulseAudio's structures by hand and pass them
// to the functions and the model in the pulse namespace. That way they reach states and formats
// the started sinks do not have.
std::u16string IdOf(IMMDevice* device)
{
    TTaskMem<WCHAR> id;
    EXPECT_EQ(device->GetId(id.receive()), S_OK);
    // A null id becomes an empty string, so a failed call shows up as a failed comparison and not
    // as a crash.
    return id ? std::u16string(AsUtf16(id.get())) : u"";
}

std::u16string FriendlyNameOf(IMMDevice* device)
{
    TComPtr<IPropertyStore> store;
    EXPECT_EQ(device->OpenPropertyStore(STGM_READ, store.receive()), S_OK);
    TPropVariant value;
    EXPECT_EQ(store->GetValue(PKEY_Device_FriendlyName, value.get()), S_OK);
    EXPECT_EQ(value->vt, VT_LPWSTR);
    // The type is tested again because EXPECT_EQ does not stop the function, and pwszVal is the
    // valid member only for VT_LPWSTR.
    return value->vt == VT_LPWSTR ? std::u16string(AsUtf16(value->pwszVal)) : u"";
}

class EnumerationTest : public PulseFixture {
protected:
    // Enumerates anew on each call, so polling it shows the sinks as the service knows them at
    // that moment. The ids keep the collection's order, which the tests compare too.
    std::vector<std::u16string> ActiveIds()
    {
        TComPtr<IMMDeviceCollection> devices;
        EXPECT_EQ(Enumerator()->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, devices.receive()),
                  S_OK);
        UINT count = 0;
        EXPECT_EQ(devices->GetCount(&count), S_OK);
        std::vector<std::u16string> ids;
        for (UINT i = 0; i < count; ++i) {
            TComPtr<IMMDevice> device;
            EXPECT_EQ(devices->Item(i, device.receive()), S_OK);
            ids.push_back(IdOf(device.get()));
        }
        return ids;
    }
};

TEST_F(EnumerationTest, SinksInIndexOrderWithTheirNamesAsIdsAndDescriptionsAsFriendlyNames)
{
    // The names are out of alphabetical order on purpose: sorting by name would put alpha first.
    // The headphones emoji lies beyond the 16-bit range and needs two UTF-16 units, so the
    // conversion from UTF-8 has to produce a surrogate pair.
    Start({{"speakers", "Speakers"},
           {"zebra", "Café ♫ 🎧 Headphones"},
           {"alpha", "Line Out (Front)"}});
    EXPECT_EQ(ActiveIds(), (std::vector<std::u16string>{u"speakers", u"zebra", u"alpha"}));
    const std::u16string names[] = {u"Speakers", u"Café ♫ 🎧 Headphones", u"Line Out (Front)"};
    for (UINT i = 0; i < 3; ++i)
        EXPECT_EQ(FriendlyNameOf(Device(i).get()), names[i]);
}

TEST_F(EnumerationTest, TheDefaultSinkIsTheDefaultEndpointForEveryRole)
{
    Start({{"speakers", "Speakers"}, {"headphones", "Headphones"}}, "headphones");
    const TComPtr<IMMDeviceEnumerator> enumerator = Enumerator();
    for (const ERole role : {eConsole, eMultimedia, eCommunications}) {
        TComPtr<IMMDevice> device;
        ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, role, device.receive()), S_OK);
        EXPECT_EQ(IdOf(device.get()), u"headphones");
    }
    // The service learns of the new default from the server's event.
    Server().Pactl("set-default-sink speakers");
    // The enumerator made before the change is asked again, so it has to look up the default at
    // each request and not keep the one it first saw.
    EXPECT_TRUE(Eventually(
        [&] {
            TComPtr<IMMDevice> device;
            EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, device.receive()),
                      S_OK);
            return device ? IdOf(device.get()) : u"";
        },
        [](const std::u16string& id) { return id == u"speakers"; }));
}

TEST_F(EnumerationTest, ACollectionKeepsItsSinksWhileTheServerChanges)
{
    Start({{"speakers", "Speakers"}, {"headphones", "Headphones"}});
    TComPtr<IMMDeviceCollection> devices;
    ASSERT_EQ(Enumerator()->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, devices.receive()),
              S_OK);
    // One sink comes and one goes, so both collections hold two. The count alone could not tell
    // them apart, but the first id does: speakers in the old one, headphones in the new one.
    Server().AddSink({"late", "Late"});
    Server().RemoveSink("speakers");
    // A new collection shows the changes once the service has learnt of them.
    EXPECT_TRUE(Eventually([&] { return ActiveIds(); },
                           [](const std::vector<std::u16string>& ids) {
                               return ids == std::vector<std::u16string>{u"headphones", u"late"};
                           }));
    UINT count = 0;
    ASSERT_EQ(devices->GetCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    TComPtr<IMMDevice> gone;
    ASSERT_EQ(devices->Item(0, gone.receive()), S_OK);
    EXPECT_EQ(IdOf(gone.get()), u"speakers");
    TComPtr<IAudioClient> client;
    // A device whose sink is gone still tells its id, but it can no longer be activated.
    EXPECT_EQ(gone->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr, client.receive_vpp()),
              static_cast<HRESULT>(0x88890004u)); // AUDCLNT_E_DEVICE_INVALIDATED
    // Positions 0 and 1 exist, so 2 is the first one past the end.
    EXPECT_EQ(devices->Item(2, gone.receive()), E_INVALIDARG);
}

TEST_F(EnumerationTest, MixFormatsFollowTheSinksSampleFormatAndChannelMap)
{
    // Container and valid bits differ only where samples are padded: s24-32le carries 24 valid
    // bits in 32. The subformat is held by reference, so it must be bound to an object that
    // outlives the table.
    struct Case {
        NullSink sink;
        WORD containerBits;
        WORD validBits;
        const GUID& subFormat;
        DWORD channelMask;
    };
    // The mask has one bit for each speaker position: stereo is 0x1 + 0x2 = 0x3, and mono is the
    // front centre, 0x4. The 7.1 map adds the two side speakers, 0x200 and 0x400, to the 0x3F of
    // 5.1, which gives 0x63F. Auxiliary channels have no position and so no bit.
    const Case cases[] = {
        {{"mono16", "Mono", "s16le", 44100, 1}, 16, 16, comserver::kSubtypePcm, 0x4},
        {{"stereo24", "Stereo", "s24le", 48000, 2}, 24, 24, comserver::kSubtypePcm, 0x3},
        {{"wide24", "Surround", "s24-32le", 96000, 6, "surround-51"},
         32,
         24,
         comserver::kSubtypePcm,
         0x3F},
        {{"octo32", "Octo", "s32le", 48000, 8, "surround-71"},
         32,
         32,
         comserver::kSubtypePcm,
         0x63F},
        {{"float2", "Float", "float32le", 48000, 2}, 32, 32, comserver::kSubtypeIeeeFloat, 0x3},
        {{"aux4", "Aux", "s16le", 48000, 4, "aux0,aux1,aux2,aux3"},
         16,
         16,
         comserver::kSubtypePcm,
         0x0},
    };
    std::vector<NullSink> sinks;
    for (const Case& c : cases)
        sinks.push_back(c.sink);
    // Sinks are listed in the order they were made, so device i belongs to row i of the table.
    Start(sinks);
    for (UINT i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.sink.name);
        const TComPtr<IAudioClient> client =
            Activate<IAudioClient>(Device(i).get(), IID_IAudioClient);
        TTaskMem<WAVEFORMATEX> block;
        ASSERT_EQ(client->GetMixFormat(block.receive()), S_OK);
        WAVEFORMATEXTENSIBLE format;
        // The block is typed as the 18-byte header, but the 22 bytes counted by cbSize follow it.
        // All 40 are copied so that the extensible fields can be read.
        std::memcpy(&format, block.get(), sizeof format);
        EXPECT_EQ(format.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(format.Format.cbSize, 22);
        EXPECT_EQ(format.Format.nChannels, c.sink.channels);
        EXPECT_EQ(format.Format.nSamplesPerSec, c.sink.rate);
        EXPECT_EQ(format.Format.wBitsPerSample, c.containerBits);
        // Frames are counted in container bits, not valid ones: the 24-in-32 sink has 6 * 32 / 8 =
        // 24 bytes a frame, and at 96000 Hz that makes 2304000 bytes a second.
        EXPECT_EQ(format.Format.nBlockAlign, c.sink.channels * c.containerBits / 8);
        EXPECT_EQ(format.Format.nAvgBytesPerSec, c.sink.rate * format.Format.nBlockAlign);
        EXPECT_EQ(format.Samples.wValidBitsPerSample, c.validBits);
        EXPECT_EQ(format.dwChannelMask, c.channelMask);
        EXPECT_TRUE(IsEqualGUID(format.SubFormat, c.subFormat));
    }
}

// What a null sink cannot show: a port that is unplugged, and sample formats without a
// counterpart.
TEST(SinkFactsTest, ASinkWhoseActivePortIsUnavailableIsUnplugged)
{
    struct Case {
        bool hasPort;
        int available;
        DWORD state;
    };
    // Only a port known to be unavailable makes the sink unplugged; an unknown state, or no port
    // at all, leaves it active. In the first row the availability is not used, as the sink gets no
    // port.
    const Case cases[] = {{false, 0, DEVICE_STATE_ACTIVE},
                          {true, PA_PORT_AVAILABLE_UNKNOWN, DEVICE_STATE_ACTIVE},
                          {true, PA_PORT_AVAILABLE_YES, DEVICE_STATE_ACTIVE},
                          {true, PA_PORT_AVAILABLE_NO, DEVICE_STATE_UNPLUGGED}};
    for (const Case& c : cases) {
        pa_sink_port_info port{};
        port.available = c.available;
        pa_sink_info info{};
        info.name = "sink";
        info.active_port = c.hasPort ? &port : nullptr;
        EXPECT_EQ(pulse::DeviceStateOf(pulse::FactsOf(info)), c.state) << c.available;
    }
}

TEST(SinkFactsTest, AFriendlyNameIsTheDescriptionOnOneLineOrElseTheSinkName)
{
    struct Case {
        const char* description;
        const char* friendlyName;
    };
    // Only a null or empty description falls back to the sink's name; a single space is kept. Each
    // control character becomes one space, except that a carriage return with its line feed counts
    // as one break, so "a\r\nb" gives one space and "a\n\nb" two. One literal is written in two
    // pieces because a hex escape would otherwise take the following "a" as a digit.
    const Case cases[] = {
        {nullptr, "sink"},
        {"", "sink"},
        {" ", " "},
        {"Speakers", "Speakers"},
        {"Café ♫ 🎧", "Café ♫ 🎧"},
        {"a\nb", "a b"},
        {"a\r\nb", "a b"},
        {"a\n\nb", "a  b"},
        {"a\tb\vc\fd\re", "a b c d e"},
        {"\x01"
         "a\x1f\x7f",
         " a  "},
        {"a\u0085b\u009fc", "a b c"},                             // C1 controls, NEL among them
        {"a\u2028b\u2029c", "a b c"},                             // line and paragraph separators
        {"\u00a0\u00e9\u2027\u202a", "\u00a0\u00e9\u2027\u202a"}, // their neighbours stay
    };
    for (const Case& c : cases)
        EXPECT_EQ(pulse::FriendlyNameOf(c.description, "sink"), c.friendlyName)
            << (c.description ? c.description : "(null)");
}

// Enumerations share a collection, and a device its property store, while the model's generation
// stays: it has to move with every change of what they show, and only then.
TEST(ServerModelTest, TheGenerationMovesWhenTheEndpointsChangeAndOnlyThen)
{
    pulse::ServerModel model;
    const auto sink = [](std::uint32_t index, const std::string& name) {
        pulse::SinkFacts facts;
        facts.index = index;
        facts.name = name;
        return facts;
    };
    // Also checks that the generation handed out with a list is the model's current one, since a
    // shared list is judged by it.
    const auto names = [&](DWORD mask) {
        std::uint64_t generation = 0;
        std::vector<std::string> listed = model.Names(mask, generation);
        EXPECT_EQ(generation, model.Generation());
        return listed;
    };
    // Put in with the higher index first, so the list below shows that the order comes from the
    // index and not from the order of arrival.
    model.Put(sink(7, "speakers"));
    model.Put(sink(3, "headphones"));
    std::uint64_t generation = model.Generation();
    // Each call compares with the generation at the previous call and then takes the current one
    // as the new base. It therefore has to be called once after each step, or a later check would
    // answer for an earlier change.
    const auto moved = [&] {
        const bool changed = model.Generation() != generation;
        generation = model.Generation();
        return changed;
    };
    EXPECT_EQ(names(DEVICE_STATE_ACTIVE), (std::vector<std::string>{"headphones", "speakers"}));

    // The same index as before, so putting it replaces the sink's facts and adds no second entry.
    pulse::SinkFacts louder = sink(7, "speakers");
    pa_cvolume_set(&louder.volume, 2, PA_VOLUME_NORM / 2);
    louder.mute = true;
    model.Put(louder);
    EXPECT_FALSE(moved()) << "a volume or mute change";
    model.SetDefaultSink("speakers");
    EXPECT_FALSE(moved()) << "a new default";
    louder.friendlyName = std::make_shared<const std::u16string>(u"Speakers");
    model.Put(louder);
    EXPECT_TRUE(moved()) << "a friendly name";
    // A new string object with the same text: the names must be compared by content, as comparing
    // pointers would move the generation for nothing.
    louder.friendlyName = std::make_shared<const std::u16string>(u"Speakers");
    model.Put(louder);
    EXPECT_FALSE(moved()) << "the same friendly name anew";

    // Copied from the last facts put in, so the flag is the only difference and must be what moves
    // the generation.
    pulse::SinkFacts unplugged = louder;
    unplugged.unplugged = true;
    model.Put(unplugged);
    EXPECT_TRUE(moved()) << "unplugged";
    EXPECT_EQ(names(DEVICE_STATE_ACTIVE), (std::vector<std::string>{"headphones"}));
    EXPECT_EQ(names(DEVICE_STATE_UNPLUGGED), (std::vector<std::string>{"speakers"}));
    model.Put(sink(9, "late"));
    EXPECT_TRUE(moved()) << "a new sink";
    model.Remove(3);
    EXPECT_TRUE(moved()) << "a sink gone";
    model.Remove(3);
    EXPECT_FALSE(moved()) << "a sink gone already";
    // The speakers are still in the model but unplugged, so the active list leaves them out.
    EXPECT_EQ(names(DEVICE_STATE_ACTIVE), (std::vector<std::string>{"late"}));
    EXPECT_FALSE(model.IndexOf("headphones"));
}

TEST(SinkFactsTest, VolumesAboveNormalGiveScalarsAboveOne)
{
    pa_cvolume volume;
    pa_cvolume_set(&volume, 2, PA_VOLUME_NORM);
    // The channels stand at 100% and 150%. The master scalar is that of the loudest channel, 1.5.
    volume.values[1] = PA_VOLUME_NORM * 3 / 2;
    EXPECT_EQ(pulse::MasterScalarOf(volume), 1.5f);
    EXPECT_EQ(pulse::ChannelScalarsOf(volume), (std::vector<float>{1.0f, 1.5f}));
    // Scaling moves the loudest channel to the target and keeps the balance: from 1.5 to 0.75 is a
    // factor of one half, so the other channel goes from 1.0 to 0.5.
    const pa_cvolume scaled = pulse::ScaledTo(volume, 0.75f);
    EXPECT_EQ(scaled.values[0], PA_VOLUME_NORM / 2);
    EXPECT_EQ(scaled.values[1], PA_VOLUME_NORM * 3 / 4);
    // With every channel at zero there is no balance to keep and no factor to compute, so the
    // channel takes the target itself.
    pa_cvolume silent;
    pa_cvolume_set(&silent, 2, PA_VOLUME_MUTED);
    EXPECT_EQ(pulse::ScaledTo(silent, 0.5f).values[1], PA_VOLUME_NORM / 2);
    EXPECT_EQ(pulse::ScaledTo(volume, pulse::MaximumScalar()).values[1], PA_VOLUME_MAX);
    // NaN compares false with every number, so a test for "below zero or above the maximum" alone
    // would let it through.
    for (const float invalid : {-0.01f, pulse::MaximumScalar() * 2, std::nanf("")})
        EXPECT_FALSE(pulse::ValidScalar(invalid)) << invalid;
}

TEST(MixFormatTest, CompandedSamplesKeepTheirSubFormatAndOthersHaveNone)
{
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    WAVEFORMATEXTENSIBLE format{};
    // The map has one position, matching the single channel of the sample specification. The same
    // structure is filled again by the next call, so each result is checked before that.
    ASSERT_TRUE(pulse::MixFormatOf({PA_SAMPLE_ALAW, 8000, 1}, map, format));
    EXPECT_TRUE(IsEqualGUID(format.SubFormat, comserver::kSubtypeALaw));
    ASSERT_TRUE(pulse::MixFormatOf({PA_SAMPLE_ULAW, 8000, 1}, map, format));
    EXPECT_TRUE(IsEqualGUID(format.SubFormat, comserver::kSubtypeMuLaw));
    EXPECT_EQ(format.Format.wBitsPerSample, 8);
    EXPECT_FALSE(pulse::MixFormatOf({PA_SAMPLE_INVALID, 8000, 1}, map, format));
}

} // namespace
