// The endpoint audio library of the program's Windows folder: the platform loads it from there on
// the first request for the enumerator's class, it answers from the sound server, and it goes
// again when nothing of it is in use and the last thread leaves COM.
#include "LayoutFixture.h"

#include "ComObj.h"
#include "System.h"
#include "MMDevApi.h"
#include "PrivatePulseServer.h"
#include "PropSys2.h"

#include <fstream>
#include <string>
#include <vector>

#include <link.h>

namespace {

const std::string kLibrary = BUILT_WINDOWS_FOLDER "/System32/MMDevAPI.dll";

class EndpointLibraryTest : public LayoutTest {};

TEST_F(EndpointLibraryTest, IsLoadedOnFirstRequestAndUnloadedOnceUnusedWhenComIsLeft)
{
    ASSERT_FALSE(IsMapped(kLibrary));
    {
        const TComApartment apartment;
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        TComPtr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(CLSID_MMDeviceEnumerator, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory, factory.receive_vpp()),
                  S_OK);
        EXPECT_TRUE(IsMapped(kLibrary));

        CoFreeUnusedLibraries();
        EXPECT_TRUE(IsMapped(kLibrary)) << "its class object is still held";
        factory.reset();
        EXPECT_TRUE(IsMapped(kLibrary)) << "it stays until it is freed";
    }
    EXPECT_FALSE(IsMapped(kLibrary)) << "the last thread to leave COM frees it";
}

TEST_F(EndpointLibraryTest, AnswersFromTheSoundServerAndStaysWhileItsObjectsAreHeld)
{
    const pulse_test::PrivatePulseServer server({{"stereo48", "Speakers", "s16le", 48000, 2},
                                                 {"surround44", "Surround", "s24le", 44100, 6}});
    const ScopedEnvironment aim("PULSE_SERVER", server.Address());
    {
        const TComApartment apartment;
        TComPtr<IMMDeviceEnumerator> enumerator;
        ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IMMDeviceEnumerator, enumerator.receive_vpp()),
                  S_OK);
        TComPtr<IMMDeviceCollection> devices;
        ASSERT_EQ(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, devices.receive()),
                  S_OK);
        enumerator.reset();
        CoFreeUnusedLibraries();
        ASSERT_TRUE(IsMapped(kLibrary)) << "the collection is held";

        UINT count = 0;
        ASSERT_EQ(devices->GetCount(&count), S_OK);
        std::vector<std::u16string> names;
        for (UINT i = 0; i < count; ++i) {
            TComPtr<IMMDevice> device;
            TComPtr<IPropertyStore> store;
            TPropVariant name;
            ASSERT_EQ(devices->Item(i, device.receive()), S_OK);
            ASSERT_EQ(device->OpenPropertyStore(STGM_READ, store.receive()), S_OK);
            ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, name.get()), S_OK);
            ASSERT_EQ(name->vt, VT_LPWSTR);
            names.emplace_back(AsUtf16(name->pwszVal));
        }
        EXPECT_EQ(names, (std::vector<std::u16string>{u"Speakers", u"Surround"}));
    }
    EXPECT_FALSE(IsMapped(kLibrary));
}

// The library is unloaded while the threads that called it live on, so it keeps nothing in
// them: a thread-local block stays in every thread that touched it after the library has gone,
// where the C library and the sanitizers' leak checks still walk it.
TEST(EndpointLibraryFile, CarriesNoThreadLocalStorage)
{
    std::ifstream file(kLibrary, std::ios::binary);
    ElfW(Ehdr) header{};
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(&header), sizeof header));
    ASSERT_EQ(header.e_phentsize, sizeof(ElfW(Phdr)));
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
        ASSERT_TRUE(file.read(reinterpret_cast<char*>(&segment), sizeof segment));
        EXPECT_NE(segment.p_type, static_cast<ElfW(Word)>(PT_TLS)) << "segment " << i;
    }
}

} // namespace
