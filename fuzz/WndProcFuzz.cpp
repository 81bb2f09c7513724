// The components' hidden windows under arbitrary messages: the private messages with forged or
// real references, the mixer's messages with any control, close and destroy requests, and any
// other message, posted, sent or handed to WndProc, while the simulated service and mixer change
// and fail. Nothing may crash or touch memory it does not own, each component keeps its window,
// and no component ever has two "Confirm" boxes open at once.
#include "FuzzCheck.h"

#include "AudioService.h"
#include "AudioVolume.h"
#include "AudioVolumeTestAccess.h"
#include "MessagePump.h"
#include "SimMixer.h"

#include "ComObj.h"

#include <standin.h>

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/lsan_interface.h>

#include <cstdint>

namespace {

using Access = TAudioVolumeTestAccess;

constexpr DWORD SpeakersMute = 1;
constexpr DWORD SpeakersVolume = 2;

simaudio::SimMixerDevice MixerWithSpeakers()
{
    const simaudio::SimMixerControl mute{.id = SpeakersMute,
                                         .type = MIXERCONTROL_CONTROLTYPE_MUTE,
                                         .flags = MIXERCONTROL_CONTROLF_UNIFORM,
                                         .maximum = 1,
                                         .values = {0}};
    const simaudio::SimMixerControl volume{.id = SpeakersVolume,
                                           .type = MIXERCONTROL_CONTROLTYPE_VOLUME,
                                           .flags = MIXERCONTROL_CONTROLF_UNIFORM,
                                           .maximum = 65535,
                                           .values = {32768}};
    return {.productName = u"Mixer",
            .lines = {{.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                       .lineId = 0x10,
                       .name = u"Speakers",
                       .channels = 2,
                       .controls = {mute, volume}}}};
}

// One modern and one legacy component on the simulated platform, made once for the whole run.
struct TWorld {
    TWorld()
    {
        standin::SetMessageBoxHandler([this](HWND, std::u16string_view, std::u16string_view, UINT) {
            // The box's own loop dispatches, as a modal box does.
            if (++openBoxes > 1)
                fuzzcheck::Fail("a second box opened while one was open");
            DispatchPendingMessages();
            --openBoxes;
            return IDOK;
        });
        SetWin32Version(6, 1);
        if (service.Register() != S_OK)
            fuzzcheck::Fail("the simulated service did not register");
        simaudio::DeviceDescription device;
        device.friendlyName = u"Speakers";
        device.format = simaudio::MakeFloatFormat(2, 48000, true);
        service.AddDevice(device);
        modern = new TAudioVolume(nullptr);
        modern->SelectDevice(0);
        SetWin32Version(5, 1);
        mixer.AddDevice(MixerWithSpeakers());
        legacy = new TAudioVolume(nullptr);
        legacy->SelectDevice(0);
        for (TAudioVolume* component : {modern, legacy}) {
            component->SetOnMasterVolumeEvent([component](TComponent* sender, bool, float, bool) {
                if (sender != component)
                    fuzzcheck::Fail("an event with another sender");
            });
        }
    }

    TComApartment apartment;
    simaudio::AudioService service;
    simaudio::SimMixer mixer;
    TAudioVolume* modern = nullptr;
    TAudioVolume* legacy = nullptr;
    int openBoxes = 0;
};

// Made on the first input and kept for the whole run; like any thread's windows, its hidden
// windows end with the thread, so what it holds is not counted as leaked.
TWorld& World()
{
    static TWorld* world = [] {
        const __lsan::ScopedDisabler kept;
        return new TWorld;
    }();
    return *world;
}

UINT ChooseMessage(FuzzedDataProvider& input)
{
    constexpr UINT Interesting[] = {WM_AUDIO_ENDPOINT_VOLUME,
                                    WM_AUDIO_SESSION_VOLUME,
                                    WM_AUDIO_SESSION_STATE,
                                    MM_MIXM_LINE_CHANGE,
                                    MM_MIXM_CONTROL_CHANGE,
                                    WM_CLOSE,
                                    WM_DESTROY,
                                    WM_NULL,
                                    WM_USER};
    if (input.ConsumeBool())
        return input.ConsumeIntegral<UINT>();
    return input.PickValueInArray(Interesting);
}

// The references a real message carries, the control identifiers a real mixer sends, or
// anything at all.
std::uintptr_t ChooseParameter(FuzzedDataProvider& input, TAudioVolume& component)
{
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0:
        return reinterpret_cast<std::uintptr_t>(&Access::EndpointCallback(component)->Record());
    case 1:
        return reinterpret_cast<std::uintptr_t>(&Access::SessionCallback(component)->Record());
    case 2:
        return input.PickValueInArray({SpeakersMute, SpeakersVolume});
    default:
        return input.ConsumeIntegral<std::uintptr_t>();
    }
}

void Deliver(FuzzedDataProvider& input, TAudioVolume& component)
{
    const HWND window = Access::Window(component);
    const UINT message = ChooseMessage(input);
    const bool legacy = &component == World().legacy;
    // The private messages' references exist in modern mode only.
    TAudioVolume& references = legacy ? *World().modern : component;
    const auto wParam = static_cast<WPARAM>(ChooseParameter(input, references));
    const auto lParam = static_cast<LPARAM>(ChooseParameter(input, references));
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:
        PostMessageW(window, message, wParam, lParam);
        break;
    case 1:
        SendMessageW(window, message, wParam, lParam);
        break;
    default: {
        TMessage record{message, wParam, lParam, 0};
        component.WndProc(record);
        break;
    }
    }
}

void ChangeThePlatform(FuzzedDataProvider& input)
{
    TWorld& world = World();
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        world.mixer.Fail(simaudio::MixerCall::GetControlDetails, 0,
                         input.ConsumeBool() ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR);
        break;
    case 1:
        world.mixer.SetControlValue(0, input.PickValueInArray({SpeakersMute, SpeakersVolume}),
                                    {input.ConsumeIntegralInRange<DWORD>(0, 65535)});
        break;
    case 2:
        world.service.SetMasterVolume(0, input.ConsumeFloatingPointInRange(0.0f, 1.0f),
                                      input.ConsumeBool() ? TAudioVolume::AudioVolumeEventContext
                                                          : GUID_NULL);
        world.service.Flush();
        break;
    default:
        world.service.SetSessionVolume(input.ConsumeFloatingPointInRange(0.0f, 1.0f),
                                       input.ConsumeBool());
        world.service.Flush();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TWorld& world = World();
    FuzzedDataProvider input(data, size);
    while (input.remaining_bytes() > 0) {
        const bool toLegacy = input.ConsumeBool();
        // The mode is the run time's, read per operation: each component is driven in its own.
        SetWin32Version(toLegacy ? 5 : 6, 1);
        if (input.ConsumeIntegralInRange(0, 3) == 0)
            ChangeThePlatform(input);
        else
            Deliver(input, toLegacy ? *world.legacy : *world.modern);
        DispatchPendingMessages();
    }
    world.mixer.Fail(simaudio::MixerCall::GetControlDetails, 0, MMSYSERR_NOERROR);
    for (TAudioVolume* component : {world.modern, world.legacy})
        if (!IsWindow(Access::Window(*component)))
            fuzzcheck::Fail("a component lost its hidden window");
    return 0;
}
