// Devices as the system discovers them: enumeration, identifiers, friendly names, the default
// endpoint, mix formats, and the class object behind CoCreateInstance.
#include "SimServiceFixture.h"

#include <gmock/gmock.h>

#include <cstring>
#include <string>

namespace simtest {
namespace {

using simaudio::Call;
using testing::ElementsAreArray;

// The identifier is a task memory string that belongs to the caller, so its text is copied into a
// u16string before the block is freed.
std::u16string IdOf(IMMDevice& device)
{
    LPWSTR id = nullptr;
    EXPECT_EQ(device.GetId(&id), S_OK);
    const std::u16string text = comserver::FromWide(id);
    CoTaskMemFree(id);
    return text;
}

class EnumerationTest : public SimServiceTest {
protected:
    // Reads the identifiers by index, so the result keeps the collection's order and the tests can
    // compare sequences. The device returned by Item is a temporary that lives to the end of the
    // push_back statement, long enough for IdOf to use it.
    std::vector<std::u16string> IdsOf(IMMDeviceCollection& collection)
    {
        UINT count = 0;
        EXPECT_EQ(collection.GetCount(&count), S_OK);
        std::vector<std::u16string> ids;
        for (UINT index = 0; index < count; ++index)
            ids.push_back(IdOf(*Item(collection, index).Get()));
        return ids;
    }

    std::u16string IdOfDevice(std::uint32_t device) { return IdOf(*Device(device).Get()); }
};

// The two active devices are added with a disabled and an unplugged one between them. The active
// mask must therefore skip over the middle and still give Speakers before Headphones, and the full
// mask must give the four in the order they were added.
TEST_F(EnumerationTest, StateMaskSelectsDevicesInTheOrderAdded)
{
    const auto speakers = AddNamedDevice(u"Speakers");
    const auto disabled = AddNamedDevice(u"Disabled", DEVICE_STATE_DISABLED);
    const auto unplugged = AddNamedDevice(u"Unplugged", DEVICE_STATE_UNPLUGGED);
    const auto headphones = AddNamedDevice(u"Headphones");
    const auto enumerator = CreateEnumerator();

    const struct {
        DWORD mask;
        std::vector<std::uint32_t> devices;
    } cases[] = {
        {DEVICE_STATE_ACTIVE, {speakers, headphones}},
        {DEVICE_STATE_DISABLED | DEVICE_STATE_UNPLUGGED, {disabled, unplugged}},
        {DEVICE_STATEMASK_ALL, {speakers, disabled, unplugged, headphones}},
    };
    for (const auto& c : cases) {
        // Puts the mask into the message of a failure inside this round, since the cases share the
        // same lines of code.
        SCOPED_TRACE(c.mask);
        IMMDeviceCollection* out = nullptr;
        ASSERT_EQ(enumerator->EnumAudioEndpoints(eRender, c.mask, &out), S_OK);
        // Takes over the reference that EnumAudioEndpoints handed out, so it is released at the
        // end of the round.
        const auto collection = ComRef<IMMDeviceCollection>::Adopt(out);
        std::vector<std::u16string> expected;
        for (std::uint32_t device : c.devices)
            expected.push_back(IdOfDevice(device));
        EXPECT_THAT(IdsOf(*collection.Get()), ElementsAreArray(expected));
    }
}

// A collection is a snapshot. After First is unplugged and Third is added, the held one still
// lists First and Second, while a fresh one lists Second and Third.
TEST_F(EnumerationTest, CollectionKeepsItsDevicesWhileHeld)
{
    const auto first = AddNamedDevice(u"First");
    const auto second = AddNamedDevice(u"Second");
    const auto enumerator = CreateEnumerator();
    const auto held = ActiveDevices(*enumerator.Get());
    // Read before the changes, so that the later comparison is with what the collection really
    // held and not with an assumed list.
    const std::vector<std::u16string> before = IdsOf(*held.Get());

    service.SetDeviceState(first, DEVICE_STATE_UNPLUGGED);
    const auto third = AddNamedDevice(u"Third");

    EXPECT_THAT(IdsOf(*held.Get()), ElementsAreArray(before));
    EXPECT_THAT(IdsOf(*ActiveDevices(*enumerator.Get()).Get()),
                ElementsAreArray({IdOfDevice(second), IdOfDevice(third)}));
}

TEST_F(EnumerationTest, CaptureFlowFindsNoDevice)
{
    AddNamedDevice(u"Speakers");
    const auto enumerator = CreateEnumerator();
    IMMDeviceCollection* out = nullptr;
    // No capture device is not an error: the call succeeds and hands out a collection, which is
    // then empty.
    ASSERT_EQ(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &out), S_OK);
    const auto collection = ComRef<IMMDeviceCollection>::Adopt(out);
    EXPECT_TRUE(IdsOf(*collection.Get()).empty());
}

TEST_F(EnumerationTest, ItemOutsideTheCollectionHandsOutNothing)
{
    AddNamedDevice(u"Only");
    const auto collection = ActiveDevices(*CreateEnumerator().Get());
    // The pointer starts out as something other than null, so a null afterwards can only have been
    // written by the call. It is compared and never followed.
    IMMDevice* device = reinterpret_cast<IMMDevice*>(&service); // anything but null
    // With one device the only valid index is 0, so 1 is the first index past the end.
    EXPECT_EQ(collection->Item(1, &device), E_INVALIDARG);
    EXPECT_EQ(device, nullptr);
}

TEST_F(EnumerationTest, IdentifiersAreGivenOrMadeUpAndUnique)
{
    simaudio::DeviceDescription named;
    named.id = u"{0.0.0.00000000}.{given}";
    const auto given = service.AddDevice(named);
    // Two descriptions without an identifier, equal in everything, must still yield two different
    // identifiers that are not empty.
    const auto madeUp1 = service.AddDevice({});
    const auto madeUp2 = service.AddDevice({});

    EXPECT_EQ(IdOfDevice(given), u"{0.0.0.00000000}.{given}");
    EXPECT_FALSE(IdOfDevice(madeUp1).empty());
    EXPECT_NE(IdOfDevice(madeUp1), IdOfDevice(madeUp2));
}

TEST_F(EnumerationTest, FriendlyNameComesInTheKindItWasGiven)
{
    // Longer than the other names and made of a character outside ASCII, so both a cut-off and a
    // narrowing to bytes on the way would change the text.
    const std::u16string longName(300, u'\u00e9');
    // The variant held in name decides the type expected back: text gives VT_LPWSTR, even when it
    // is empty, a number gives VT_UI4, and a missing name gives VT_EMPTY with S_OK instead of an
    // error.
    const struct {
        const char* what;
        simaudio::FriendlyName name;
        VARTYPE type;
    } cases[] = {
        {"text", std::u16string(u"Speakers (Front Panel)"), VT_LPWSTR},
        {"127 code units", std::u16string(127, u'x'), VT_LPWSTR},
        {"longer than any buffer", longName, VT_LPWSTR},
        {"empty text", std::u16string(), VT_LPWSTR},
        {"a number", std::uint32_t{42}, VT_UI4},
        {"missing", std::monostate{}, VT_EMPTY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        simaudio::DeviceDescription described;
        described.friendlyName = c.name;
        const auto device = Device(service.AddDevice(described));
        IPropertyStore* out = nullptr;
        ASSERT_EQ(device->OpenPropertyStore(STGM_READ, &out), S_OK);
        const auto store = ComRef<IPropertyStore>::Adopt(out);

        PROPVARIANT value;
        PropVariantInit(&value);
        ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, &value), S_OK);
        EXPECT_EQ(value.vt, c.type);
        if (c.type == VT_LPWSTR) {
            // std::get throws if the variant holds another kind. It is reached only for the
            // VT_LPWSTR cases, whose names are all strings.
            EXPECT_EQ(comserver::FromWide(value.pwszVal), std::get<std::u16string>(c.name));
        }
        if (c.type == VT_UI4) {
            EXPECT_EQ(value.ulVal, 42u);
        }
        // Frees the string that GetValue handed over. For the number and the empty value there is
        // nothing to free, and the call still answers S_OK.
        EXPECT_EQ(PropVariantClear(&value), S_OK);
    }
}

TEST_F(EnumerationTest, OtherPropertiesReadEmptyAndWritingIsRefused)
{
    const auto device = Device(AddNamedDevice(u"Speakers"));
    IPropertyStore* out = nullptr;
    ASSERT_EQ(device->OpenPropertyStore(STGM_READ, &out), S_OK);
    const auto store = ComRef<IPropertyStore>::Adopt(out);

    PROPERTYKEY other = PKEY_Device_FriendlyName;
    // Changes the property number and keeps the format identifier, so a store that compared only
    // the identifier would wrongly answer with the friendly name.
    other.pid = 2;
    PROPVARIANT value;
    // A type other than VT_EMPTY to start with, so the check below proves that GetValue wrote the
    // result itself.
    value.vt = VT_UI4; // overwritten
    ASSERT_EQ(store->GetValue(other, &value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
    // Any failure code will do here, whereas opening the store for writing has to answer exactly
    // E_ACCESSDENIED and hand out nothing.
    EXPECT_TRUE(FAILED(store->SetValue(PKEY_Device_FriendlyName, value)));

    IPropertyStore* writable = nullptr;
    EXPECT_EQ(device->OpenPropertyStore(STGM_READWRITE, &writable), E_ACCESSDENIED);
    EXPECT_EQ(writable, nullptr);
}

TEST_F(EnumerationTest, DefaultEndpointIsTheChosenActiveDeviceElseTheFirstActive)
{
    const auto inactive = AddNamedDevice(u"Inactive", DEVICE_STATE_DISABLED);
    const auto first = AddNamedDevice(u"First");
    const auto second = AddNamedDevice(u"Second");
    const auto enumerator = CreateEnumerator();
    // Asks afresh on each use and releases the device again, so each check below sees the choice
    // as it stands at that moment.
    auto defaultId = [&] {
        IMMDevice* out = nullptr;
        EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &out), S_OK);
        return IdOf(*ComRef<IMMDevice>::Adopt(out).Get());
    };

    // With nothing chosen the answer is First, although Inactive was added earlier. Choosing
    // Second moves it there. Choosing Inactive then falls back to First, not to the previous
    // choice Second.
    EXPECT_EQ(defaultId(), IdOfDevice(first));
    service.SetDefaultDevice(second);
    EXPECT_EQ(defaultId(), IdOfDevice(second));
    service.SetDefaultDevice(inactive);
    EXPECT_EQ(defaultId(), IdOfDevice(first));
    // The service reports the device in effect and not the one last asked for, which was Inactive.
    EXPECT_EQ(service.DefaultDevice(), first);
}

TEST_F(EnumerationTest, NoActiveDeviceMeansNoDefaultEndpoint)
{
    AddNamedDevice(u"Unplugged", DEVICE_STATE_UNPLUGGED);
    const auto enumerator = CreateEnumerator();
    IMMDevice* device = reinterpret_cast<IMMDevice*>(&service); // anything but null
    EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device),
              static_cast<HRESULT>(0x80070490u));
    EXPECT_EQ(device, nullptr);
    // The refused call must not leave a device object behind.
    EXPECT_EQ(service.LiveObjects(), 1u); // the enumerator
}

TEST_F(EnumerationTest, MixFormatBlockIsHeaderAndAnnouncedExtension)
{
    // The extensible formats announce 22 extra bytes, the part of WAVEFORMATEXTENSIBLE that
    // follows the 18-byte WAVEFORMATEX. The plain ones announce none.
    const struct {
        const char* what;
        simaudio::MixFormat format;
        WORD tag;
        WORD channels;
        DWORD rate;
        WORD bits;
        WORD cbSize;
    } cases[] = {
        {"float", simaudio::MakeFloatFormat(6, 44100, false), WAVE_FORMAT_IEEE_FLOAT, 6, 44100, 32,
         0},
        {"extensible float", simaudio::MakeFloatFormat(2, 48000, true), WAVE_FORMAT_EXTENSIBLE, 2,
         48000, 32, 22},
        {"16-bit pcm", simaudio::MakePcmFormat(2, 44100, 16, false), WAVE_FORMAT_PCM, 2, 44100, 16,
         0},
        {"extensible 24-bit pcm", simaudio::MakePcmFormat(8, 96000, 24, true),
         WAVE_FORMAT_EXTENSIBLE, 8, 96000, 24, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        simaudio::DeviceDescription described;
        described.format = c.format;
        const auto client =
            Activate<IAudioClient>(*Device(service.AddDevice(described)).Get(), IID_IAudioClient);
        WAVEFORMATEX* block = nullptr;
        ASSERT_EQ(client->GetMixFormat(&block), S_OK);

        WAVEFORMATEX header;
        // Copies the basic header alone. Whatever follows it in the block is covered by the memcmp
        // at the end, which runs over the format's full size.
        std::memcpy(&header, block, sizeof header);
        EXPECT_EQ(header.wFormatTag, c.tag);
        EXPECT_EQ(header.nChannels, c.channels);
        EXPECT_EQ(header.nSamplesPerSec, c.rate);
        EXPECT_EQ(header.wBitsPerSample, c.bits);
        // A frame holds one sample for each channel. Six channels of 32 bits make 6 * 32 / 8 = 24
        // bytes, and at 44100 frames a second 1058400 bytes a second.
        EXPECT_EQ(header.nBlockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(header.nAvgBytesPerSec, c.rate * header.nBlockAlign);
        EXPECT_EQ(header.cbSize, c.cbSize);
        EXPECT_EQ(std::memcmp(block, c.format.Data(), c.format.Size()), 0);
        // The block comes from the task allocator and belongs to the caller, so each round has to
        // free its own.
        CoTaskMemFree(block);
    }
}

TEST_F(EnumerationTest, ExtensibleFormatCarriesMaskValidBitsAndSubformat)
{
    // Each mask has as many bits set as the format has channels: 0x3 has two, 0x3F six and 0x63F
    // eight. The last is not simply the lowest eight bits, which would be 0xFF.
    const struct {
        simaudio::MixFormat format;
        DWORD mask;
        WORD validBits;
        GUID subformat;
    } cases[] = {
        {simaudio::MakeFloatFormat(2, 48000, true), 0x3, 32, simaudio::kSubtypeIeeeFloat},
        {simaudio::MakePcmFormat(6, 48000, 24, true), 0x3F, 24, simaudio::kSubtypePcm},
        {simaudio::MakeFloatFormat(8, 48000, true), 0x63F, 32, simaudio::kSubtypeIeeeFloat},
    };
    for (const auto& c : cases) {
        // Guards the copy below, which reads a whole WAVEFORMATEXTENSIBLE from the format's data.
        ASSERT_EQ(c.format.Size(), sizeof(WAVEFORMATEXTENSIBLE));
        WAVEFORMATEXTENSIBLE extensible;
        std::memcpy(&extensible, c.format.Data(), sizeof extensible);
        EXPECT_EQ(extensible.dwChannelMask, c.mask);
        EXPECT_EQ(extensible.Samples.wValidBitsPerSample, c.validBits);
        EXPECT_TRUE(IsEqualGUID(extensible.SubFormat, c.subformat));
    }
}

TEST_F(EnumerationTest, ClassObjectServesCoCreateInstanceWhileRegistered)
{
    const auto enumerator = CreateEnumerator();
    EXPECT_TRUE(enumerator);
    EXPECT_EQ(service.CallCount(Call::CreateEnumerator), 1u);
    // The class object is registered already, as the enumerator made above shows, and a second
    // registration answers S_FALSE.
    EXPECT_EQ(service.Register(), S_FALSE);

    void* object = nullptr;
    IUnknown* outer = enumerator.Get();
    // IID_IUnknown is the interface COM requires for aggregation, so the refusal can only be about
    // the outer object and not about the interface asked for.
    EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IAudioClient, &object),
              E_NOINTERFACE);

    // Revoked, the service is asked no more. What answers instead is the platform's: Windows has
    // an enumerator of its own; the stand-in knows the library that serves the class, which is
    // not there beside a test.
    const std::size_t askedWhileRegistered = service.CallCount(Call::CreateEnumerator);
    service.Revoke();
    const HRESULT afterRevoke = CoCreateInstance(
        CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator, &object);
    // Adopting without a look at the result works because a failed CoCreateInstance leaves the
    // pointer null, and the reference is then empty.
    const auto systemEnumerator =
        ComRef<IMMDeviceEnumerator>::Adopt(static_cast<IMMDeviceEnumerator*>(object));
    EXPECT_EQ(service.CallCount(Call::CreateEnumerator), askedWhileRegistered);
#ifdef _WIN32
    EXPECT_EQ(afterRevoke, S_OK);
    EXPECT_TRUE(systemEnumerator);
#else
    EXPECT_EQ(afterRevoke, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(systemEnumerator);
#endif
    EXPECT_EQ(service.LiveObjects(), 1u); // the enumerator made while registered
}

TEST_F(EnumerationTest, LiveObjectsNameWhatIsHeldUntilReleased)
{
    AddNamedDevice(u"Zero");
    AddNamedDevice(u"One");
    {
        const auto enumerator = CreateEnumerator();
        const auto collection = ActiveDevices(*enumerator.Get());
        const auto device = Item(*collection.Get(), 1);
        // A second reference to the same device, not a second object. That is why the device is
        // listed with 2 references while the number of live objects is 4.
        const auto shared = device.Share();
        const auto volume = Activate<IAudioEndpointVolume>(*device.Get(), IID_IAudioEndpointVolume);

        // The order matters to this matcher, and here it is the order in which the objects were
        // made. The [1] is the device's index, and objects that belong to no device have none.
        EXPECT_THAT(service.LiveObjectNames(),
                    ElementsAreArray(
                        {"IMMDeviceEnumerator (1 reference)", "IMMDeviceCollection (1 reference)",
                         "IMMDevice[1] (2 references)", "IAudioEndpointVolume[1] (1 reference)"}));
        EXPECT_EQ(service.LiveObjects(), 4u);
    }
    EXPECT_EQ(service.LiveObjects(), 0u);
    EXPECT_TRUE(service.LiveObjectNames().empty());
}

TEST_F(EnumerationTest, ObjectsOutlivingTheServiceAnswerThatItIsNotRunning)
{
    AddNamedDevice(u"Speakers");
    // Declared outside the inner block so that it outlives the service that made it.
    ComRef<IAudioEndpointVolume> volume;
    {
        // One service registered at a time: COM does not say which of two it would ask.
        service.Revoke();
        simaudio::AudioService shortLived;
        shortLived.AddDevice({});
        ASSERT_EQ(shortLived.Register(), S_OK);
        volume = EndpointVolume(0);
        ASSERT_EQ(volume->RegisterControlChangeNotify(&endpointEvents), S_OK);
        // The registration holds one reference to the callback. Once the service is gone that
        // reference must be gone too, or the callback could never be freed.
        EXPECT_EQ(endpointEvents.ForeignReferences(), 1);
    }
    EXPECT_EQ(endpointEvents.ForeignReferences(), 0);
    float level = -1.0f;
    EXPECT_EQ(volume->GetMasterVolumeLevelScalar(&level), simaudio::kServiceNotRunning);
    // A refused registration must not keep a reference, as the count of 0 after it shows.
    EXPECT_EQ(volume->RegisterControlChangeNotify(&endpointEvents), simaudio::kServiceNotRunning);
    EXPECT_EQ(endpointEvents.ForeignReferences(), 0);
    EXPECT_EQ(service.LiveObjects(), 0u); // the object belongs to the other service
}

} // namespace
} // namespace simtest
