#include "Unit1.h"

#include "SysUtils.h"

#include <windows.h>

namespace {

UnicodeString ReadEnvironmentVariable(const UnicodeString& name)
{
    DWORD required = GetEnvironmentVariableW(AsWide(name), nullptr, 0);
    while (required > 0) {
        UnicodeString value(required, u'\0');
        const DWORD length = GetEnvironmentVariableW(AsWide(name), AsWide(value.data()), required);
        if (length < required) {
            value.resize(length);
            return value;
        }
        required = length; // it grew meanwhile
    }
    return {};
}

// Sender as the class library's checked cast gives it: nil stays nil, another class is refused.
TAudioVolume* AsAudioVolume(TComponent* sender)
{
    if (!sender)
        return nullptr;
    auto* component = dynamic_cast<TAudioVolume*>(sender);
    if (!component)
        throw EInvalidCast(sender->ClassName(), u"TAudioVolume");
    return component;
}

} // namespace

// The form description.
TForm1::TForm1(TComponent* owner)
    : TForm(owner), ListBox1(new TListBox(this)), Memo1(new TMemo(this))
{
    SetName(u"Form1");
    SetCaption(u"Form1");
    SetPosition(358, 192);
    SetFont(TFont{u"Tahoma", -11});
    SetClientSize(485, 170);

    ListBox1->SetName(u"ListBox1");
    ListBox1->SetAccessibleName(u"Output devices");
    ListBox1->SetAccessibleDescription(u"One line per active output device: name, channel "
                                       u"layout, mix format, volume in percent, muted mark");
    ListBox1->SetFont(Font());
    ListBox1->SetBounds(0, 0, 485, 105);
    ListBox1->SetAlign(TAlign::alTop);

    Memo1->SetName(u"Memo1");
    Memo1->SetAccessibleName(u"System report");
    Memo1->SetAccessibleDescription(u"Windows version and where the endpoint audio library lies");
    Memo1->SetBounds(0, 105, 485, 65);
    Memo1->SetAlign(TAlign::alClient);
    Memo1->Lines().Add(u"Memo1");

    SetOnCreate([this](TObject* sender) { FormCreate(sender); });
    SetOnDestroy([this](TObject* sender) { FormDestroy(sender); });
}

// FormDestroy has normally freed the components already; this covers a form that is
// destroyed without its OnDestroy.
TForm1::~TForm1()
{
    FreeAudioVolumes();
}

// An exception ends this handler where it is raised; what was done stays, and the class
// library shows the error.
void TForm1::FormCreate(TObject*)
{
    SetReportMemoryLeaksOnShutdown(true);
    WriteReport();
    // Asked to end during the search: the window will not be shown, so nothing more is started.
    if (Application && Application->Terminated())
        return;
    FAudioVolumes = std::make_unique<TList<TAudioVolume*>>();
    AppendAudioVolume();
    // Component 0 decides how many there are; each one enumerates the devices by itself.
    const TAudioVolume* first = FAudioVolumes->Items(0);
    if (!first->Ready() || first->AudioDeviceCount() == 0)
        return;
    // With many devices this takes a while: the window keeps answering between the steps, and a
    // request to end the program stops start-up there, as during the search. What was made is
    // freed by FormDestroy. A line's event can come only once its line is written.
    TMessagePacer processMessages;
    for (std::uint32_t i = 1; i < first->AudioDeviceCount(); ++i) {
        if (!processMessages())
            return;
        // Equal names are kept once: n components would otherwise keep n × n of them.
        AppendAudioVolume()->ShareDeviceNames(*first);
    }
    ListBox1->Items().Clear();
    for (int i = 0; i < FAudioVolumes->Count(); ++i) {
        if (!processMessages())
            return;
        WriteDeviceLine(i);
    }
}

void TForm1::FormDestroy(TObject*)
{
    FreeAudioVolumes();
}

void TForm1::WriteReport()
{
    TStrings& lines = Memo1->Lines();
    lines.Clear();
    lines.Add(u"WinVersion: " + UIntToStr(Win32MajorVersion()) + u"." +
              UIntToStr(Win32MinorVersion()));
    UnicodeString path;
    TMessagePacer processMessages;
    FindFileRecursive(u"MMDevAPI.dll", ReadEnvironmentVariable(u"Windir"), true, path,
                      std::ref(processMessages));
    lines.Add(u"MMDevAPI: " + path);
    lines.Add(u"----");
}

TAudioVolume* TForm1::AppendAudioVolume()
{
    auto component = std::make_unique<TAudioVolume>(nullptr);
    FAudioVolumes->Add(component.get());
    return component.release(); // the list holds it now; FormDestroy frees it
}

// The handler is assigned before the selection; a refused selection still gets its line, from
// the component's unchanged data.
void TForm1::WriteDeviceLine(int index)
{
    TAudioVolume* component = FAudioVolumes->Items(index);
    component->SetOnMasterVolumeEvent(
        [this](TComponent* sender, bool byMyAction, float volume, bool mute) {
            HandleMasterVolumeEvent(sender, byMyAction, volume, mute);
        });
    component->SelectDevice(static_cast<std::uint32_t>(index));
    const float volume = component->GetMasterVolume();
    const bool mute = component->GetMute();
    ListBox1->Items().Add(DeviceLine(*component, volume, mute));
}

void TForm1::FreeAudioVolumes() noexcept
{
    if (!FAudioVolumes)
        return;
    for (int i = 0; i < FAudioVolumes->Count(); ++i)
        delete FAudioVolumes->Items(i);
    FAudioVolumes.reset();
}

// Formats the event's own volume and mute with the format stored at selection; nothing is read
// from the device. An event for a component whose line is not written yet is dropped: that
// happens only in legacy mode, while an error box of the start-up readings for that very
// device is open, and the start-up loop writes the line as soon as those readings return.
void TForm1::HandleMasterVolumeEvent(TComponent* Sender, bool, float Volume, bool Mute)
{
    const int index = FAudioVolumes->IndexOf(AsAudioVolume(Sender));
    TAudioVolume* component = FAudioVolumes->Items(index); // -1 is refused here
    TStrings& lines = ListBox1->Items();
    if (index >= lines.Count())
        return;
    lines.Put(index, DeviceLine(*component, Volume, Mute));
}
