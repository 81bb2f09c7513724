// The diagnostics window on the simulated audio service: its start-up report, one component and
// one line per device, failures during start-up, and lines that follow changes made elsewhere.
#include "WindowFixture.h"

#include "AudioVolumeTestAccess.h"

#include "SimMixer.h"
#include "utf.h"

#include <chrono>
#include <thread>

namespace {

using simaudio::Call;

TEST_F(WindowTest, TheFormDescriptionGivesCaptionSizeAndLayout)
{
    AddDevice(u"Speakers", 0.5f);
    TForm1* form = CreateForm1();
    EXPECT_EQ(form->Caption(), u"Form1");
    EXPECT_EQ(form->Name(), u"Form1");
    // Related values are compared as one vector, so a failure prints the whole position or size.
    EXPECT_EQ((std::vector{form->Left(), form->Top()}), (std::vector{358, 192}));
    EXPECT_EQ((std::vector{form->ClientWidth(), form->ClientHeight()}), (std::vector{485, 170}));
    EXPECT_EQ(form->Font().Name, u"Tahoma");
    EXPECT_EQ(form->Font().Height, -11);
    const TListBox* list = form->ListBox1;
    const TMemo* memo = form->Memo1;
    // The list and the memo are stacked without a gap: the list takes 0 to 105 and the memo's 65
    // pixels end at 170, the client height.
    EXPECT_EQ((std::vector{list->Left(), list->Top(), list->Width(), list->Height()}),
              (std::vector{0, 0, 485, 105}));
    EXPECT_EQ((std::vector{memo->Left(), memo->Top(), memo->Width(), memo->Height()}),
              (std::vector{0, 105, 485, 65}));
    // On a resize both controls follow the width, but only the memo follows the height: the list
    // keeps 105 and the memo gets 300 - 105 = 195.
    form->SetClientSize(600, 300);
    EXPECT_EQ((std::vector{list->Width(), list->Height()}), (std::vector{600, 105}));
    EXPECT_EQ((std::vector{memo->Top(), memo->Width(), memo->Height()}),
              (std::vector{105, 600, 195}));
}

TEST_F(WindowTest, TheReportNamesTheVersionAndWhereTheLibraryLies)
{
    struct Case {
        DWORD major;
        DWORD minor;
        const char* library; // nullptr: none below the folder
    };
    // The library is looked for in two folders and with two spellings, and the report has to give
    // the path as the file was written. The last case has none, so its line ends after the prefix.
    const Case cases[] = {
        {6, 1, "System32/MMDevAPI.dll"}, {10, 0, "SysWOW64/mmdevapi.DLL"}, {6, 2, nullptr}};
    AddDevice(u"Speakers", 0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major);
        // A folder for each case keeps one case's library from being found in the next. Its
        // destructor puts back the value of "Windir" that the fixture's own folder had set.
        TWindowsFolder folder;
        const UnicodeString path = c.library ? folder.AddFile(c.library) : u"";
        // Present in all three cases, so that the search meets a file it has to pass over, even
        // where there is no library to find.
        folder.AddFile("System32/other.dll");
        SetWin32Version(c.major, c.minor);
        // Declared after the folder and therefore destroyed before it, while "Windir" still points
        // at the folder the form was made with.
        TFormPtr<TForm1> form = MakeForm<TForm1>();
        EXPECT_EQ(LinesOf(form->Memo1->Lines()),
                  (std::vector<UnicodeString>{u"WinVersion: " + UIntToStr(c.major) + u"." +
                                                  UIntToStr(c.minor),
                                              u"MMDevAPI: " + path, u"----"}));
    }
    EXPECT_TRUE(boxes_.empty());
}

class DeviceCountTest : public WindowTest, public testing::WithParamInterface<int> {};

// Device i is given the volume 0.25 * (i + 1), so three devices show 25, 50 and 75. Different
// volumes make a line with another device's reading stand out.
TEST_P(DeviceCountTest, OneComponentAndOneLinePerDevice)
{
    const UnicodeString names[] = {u"Speakers", u"Headphones", u"Line Out"};
    const int count = GetParam();
    std::vector<UnicodeString> expected;
    for (int i = 0; i < count; ++i) {
        AddDevice(names[i], 0.25f * static_cast<float>(i + 1));
        expected.push_back(StereoLine(names[i], IntToStr(25 * (i + 1))));
    }
    TForm1* form = CreateForm1();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(ComponentCount(form), count);
    EXPECT_EQ(Lines(form), expected);
    const TList<TAudioVolume*>& components = *form->AudioVolumes();
    // Compares the later components with the first. With one device the loop has no pass, so the
    // sharing of names is tested by the run with three.
    for (int i = 1; i < count; ++i)
        EXPECT_TRUE(
            TAudioVolumeTestAccess::SharesDeviceNames(*components.Items(i), *components.Items(0)))
            << i;
}

INSTANTIATE_TEST_SUITE_P(OneAndThree, DeviceCountTest, testing::Values(1, 3));

TEST_F(WindowTest, NoDeviceShowsTheErrorAndTheWindowOpensWithAnEmptyList)
{
    TForm1* form = CreateForm1();
    // An assertion rather than an expectation, because the lines below index the first box.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, u"Error : No device to be controlled.");
    // The caption is the program name that the fixture passes to the application as its first
    // argument.
    EXPECT_EQ(boxes_[0].caption, u"gui_tests");
    EXPECT_EQ(boxes_[0].type, MB_OK | MB_ICONERROR);
    // The report's three lines are written before the devices are looked at, so they stay when
    // that step fails.
    EXPECT_EQ(form->Memo1->Lines().Count(), 3);
    EXPECT_EQ(form->ListBox1->Items().Count(), 0);
    EXPECT_EQ(ComponentCount(form), 0);
    // The error is shown, not thrown out of the form's creation, so the form still becomes the
    // main form.
    EXPECT_EQ(Application->MainForm(), form);
}

TEST_F(WindowTest, ALaterDeviceFailingKeepsTheEarlierLines)
{
    struct Case {
        Call call;
        const char16_t* message;
    };
    // Each case breaks a different step of setting up device 1, and the message has to name both
    // that step and the device.
    const Case cases[] = {
        {Call::ActivateAudioClient, u"Unable to get AudioClient interface for device #1."},
        {Call::GetMixFormat, u"Unable to get MixFormat for device #1."},
        {Call::RegisterControlChangeNotify,
         u"Unable to register AudioEndpointEvents for device #1."},
    };
    AddDevice(u"Speakers", 0.75f);
    AddDevice(u"Headphones", 0.5f);
    AddDevice(u"Line Out", 0.25f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Boxes and faults outlast a pass of the loop. Without clearing them the count of one box
        // would be wrong, and an earlier case's fault could strike before the one under test.
        boxes_.clear();
        service_.ClearFaults();
        service_.Fail(c.call, E_FAIL, 1);
        TFormPtr<TForm1> form = MakeForm<TForm1>();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, c.message);
        // All three components exist because they are made before the first line is written. The
        // lines stop at the failing device, so device 2 gets none although nothing is wrong with
        // it.
        EXPECT_EQ(ComponentCount(form.get()), 3);
        EXPECT_EQ(Lines(form.get()), std::vector{StereoLine(u"Speakers", u"75")});
    }
}

TEST_F(WindowTest, ALaterComponentFailingToConstructKeepsTheEarlierOnes)
{
    AddDevice(u"Speakers", 0.75f);
    AddDevice(u"Headphones", 0.5f);
    AddDevice(u"Line Out", 0.25f);
    // The count is of calls let through first: two components get their enumerator and the next
    // call fails.
    service_.FailAfter(Call::CreateEnumerator, E_OUTOFMEMORY, 2); // the third component fails
    TFormPtr<TForm1> form = MakeForm<TForm1>();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, u"Error : Unable to instantiate device enumerator.");
    EXPECT_EQ(ComponentCount(form.get()), 2);
    // The two components that were made have no lines either, since lines are written only after
    // the components have all been constructed.
    EXPECT_EQ(form->ListBox1->Items().Count(), 0);
    EXPECT_EQ(form->Memo1->Lines().Count(), 3);
}

TEST_F(WindowTest, ARefusedSelectionGetsALineAndStartUpGoesOn)
{
    // The nameless device comes first, so that the complete line of the second one proves that
    // start-up went on past it.
    service_.AddDevice(simaudio::DeviceDescription{}); // no name
    AddDevice(u"Speakers", 0.75f, true);
    TForm1* form = CreateForm1();
    EXPECT_TRUE(boxes_.empty());
    // What the empty description leaves: no name, zero channels, no rate, an unknown bit depth and
    // nothing after the dash where the volume would stand.
    EXPECT_EQ(Lines(form), (std::vector<UnicodeString>{u", Channels: 0, .0 kHz, ? Bit - ",
                                                       StereoLine(u"Speakers", u"75/Muted")}));
}

TEST_F(WindowTest, AComponentThatIsNotReadyEndsStartUpQuietly)
{
    // Has to come before the window is created, as the version in force then decides the mode. It
    // overrides the 6.1 set by the fixture.
    SetWin32Version(5, 1); // legacy mode, and no mixer line to find
    TForm1* form = CreateForm1();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(form->Memo1->Lines().Get(0), u"WinVersion: 5.1");
    EXPECT_EQ(ComponentCount(form), 1);
    EXPECT_EQ(form->ListBox1->Items().Count(), 0);
    // Start-up ended before the component was given its handler, so the handler is still empty and
    // must not be called.
    EXPECT_FALSE(HandlerOf(form, 0));
}

TEST_F(WindowTest, AChangeMadeElsewhereReplacesTheRightLineAndKeepsTheSelection)
{
    AddDevice(u"Speakers", 0.75f);
    AddDevice(u"Headphones", 0.3f);
    const UnicodeString names[] = {u"Speakers", u"Headphones"};
    TForm1* form = CreateForm1();
    // The second line stays selected throughout. The first pass changes a line beside the
    // selection and the second pass changes the selected line itself, where replacing the text
    // could lose the selection.
    form->ListBox1->SetItemIndex(1);
    for (std::uint32_t changed : {0u, 1u}) {
        SCOPED_TRACE(changed);
        // Starts from what the list shows now, so the second pass also expects the change made by
        // the first.
        std::vector<UnicodeString> expected = Lines(form);
        expected[changed] = StereoLine(names[changed], u"50/Muted");
        // Two changes give two events, so the list may show "50" without the mark for a moment.
        // The wait below looks for the final text and lets that pass.
        ChangeElsewhere([this, changed] {
            service_.SetMasterVolume(changed, 0.5f);
            service_.SetMute(changed, true);
        });
        EXPECT_TRUE(ProcessMessagesUntil([&] { return Lines(form) == expected; }))
            << utf::ToUtf8(form->ListBox1->Items().Get(changed));
        EXPECT_EQ(form->ListBox1->ItemIndex(), 1);
    }
}

// Start-up processes the window's messages while it writes the lines, so a change made elsewhere
// meanwhile shows before the window does: on a line written before, and on the line just written
// from a reading that the change has overtaken. The change comes while device 5's readings are
// made, and at least a turn of the window's message pacing (2 ms) and its 16 steps pass before
// start-up ends.
TEST_F(WindowTest, AChangeDuringStartUpReplacesItsLineBeforeTheWindowShows)
{
    constexpr std::uint32_t kDevices = 40;
    constexpr std::uint32_t kWriting = 5;
    std::vector<UnicodeString> before;
    for (std::uint32_t i = 0; i < kDevices; ++i) {
        AddDevice(u"Out " + UIntToStr(i), 0.75f);
        before.push_back(StereoLine(u"Out " + UIntToStr(i), u"75"));
    }
    for (const std::uint32_t changed : {2u, kWriting}) {
        SCOPED_TRACE(changed);
        // Ends the previous pass's application together with its form, so that one window alone
        // follows the devices. The new application then needs the Initialize call that SetUp made
        // for the first.
        RestartApplication();
        Application->Initialize();
        // The previous pass left one device at 30. Putting all of them back at 75 makes `before`
        // true again for this pass.
        for (std::uint32_t i = 0; i < kDevices; ++i)
            service_.SetMasterVolume(i, 0.75f);
        // Runs while the window is being created, at the reading of device 5's mute state. The
        // flush comes before the pause so that the change has been delivered by then, and 5 ms is
        // longer than the 2 ms turn of the message pacing.
        service_.When(Call::GetMute, kWriting, [this, changed] {
            service_.SetMasterVolume(changed, 0.3f);
            service_.Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        const TForm1* form = CreateForm1();
        std::vector<UnicodeString> expected = before;
        expected[changed] = StereoLine(u"Out " + UIntToStr(changed), u"30");
        // No message has been processed since start-up.
        EXPECT_EQ(Lines(form), expected);
        EXPECT_FALSE(form->Visible());
        EXPECT_TRUE(boxes_.empty());
    }
}

TEST_F(WindowTest, MutingAndUnmutingAddsAndRemovesTheMark)
{
    AddDevice(u"Speakers", 0.75f);
    TForm1* form = CreateForm1();
    struct Step {
        bool mute;
        const char16_t* percent;
    };
    // The steps build on each other: the second removes the mark that the first has added. The
    // volume stays at 75 in both, so only the mark may change.
    for (const Step step : {Step{true, u"75/Muted"}, Step{false, u"75"}}) {
        ChangeElsewhere([this, step] { service_.SetMute(0, step.mute); });
        EXPECT_TRUE(ProcessMessagesUntil(
            [&] { return Lines(form) == std::vector{StereoLine(u"Speakers", step.percent)}; }));
    }
}

TEST_F(WindowTest, DevicesWithTheSameNameKeepLinesOfTheirOwn)
{
    AddDevice(u"Speakers", 0.75f);
    AddDevice(u"Speakers", 0.25f);
    TForm1* form = CreateForm1();
    ASSERT_EQ(Lines(form),
              (std::vector{StereoLine(u"Speakers", u"75"), StereoLine(u"Speakers", u"25")}));
    // The second device is changed first on purpose: a handler that looked for its line by name
    // would find the first "Speakers" and replace the wrong one.
    ChangeElsewhere([this] { service_.SetMasterVolume(1, 0.5f); });
    EXPECT_TRUE(ProcessMessagesUntil([&] {
        return Lines(form) ==
               std::vector{StereoLine(u"Speakers", u"75"), StereoLine(u"Speakers", u"50")};
    }));
    ChangeElsewhere([this] { service_.SetMasterVolume(0, 1.0f); });
    EXPECT_TRUE(ProcessMessagesUntil([&] {
        return Lines(form) ==
               std::vector{StereoLine(u"Speakers", u"100"), StereoLine(u"Speakers", u"50")};
    }));
}

TEST_F(WindowTest, TheHandlerRefusesSendersThatAreNotItsComponents)
{
    AddDevice(u"Speakers", 0.75f);
    TForm1* form = CreateForm1();
    const TOnVolumeEvent handler = HandlerOf(form, 0);
    ASSERT_TRUE(handler);
    TComponent plain(nullptr);
    // A real TAudioVolume, so it passes the cast, but the window does not have it among its
    // components. It fails at the lookup instead, with a different exception.
    TAudioVolume stranger(nullptr);
    // A try block instead of EXPECT_THROW, because the message is checked as well. If nothing is
    // thrown, ADD_FAILURE records it.
    try {
        handler(&plain, false, 0.5f, false);
        ADD_FAILURE() << "a TComponent was taken as a TAudioVolume";
    } catch (const EInvalidCast& refused) {
        EXPECT_EQ(refused.Message(),
                  u"An object of class TComponent cannot be used as a TAudioVolume");
    }
    EXPECT_THROW(handler(&stranger, false, 0.5f, false), EArgumentOutOfRangeException);
    // Null is not refused by the cast. It fails like the stranger, as a sender that is not among
    // the components.
    EXPECT_THROW(handler(nullptr, false, 0.5f, false), EArgumentOutOfRangeException);
    // None of the refused calls may have touched the list.
    EXPECT_EQ(Lines(form), std::vector{StereoLine(u"Speakers", u"75")});
}

TEST_F(WindowTest, AnEventBeforeItsLineExistsIsDropped)
{
    AddDevice(u"Speakers", 0.75f);
    AddDevice(u"Headphones", 0.5f);
    service_.Fail(Call::GetMixFormat, E_FAIL, 1); // component 1 gets its handler, not its line
    TForm1* form = CreateForm1();
    const TOnVolumeEvent handler = HandlerOf(form, 1);
    ASSERT_TRUE(handler);
    // Component 1 belongs on the second line, but the list has only one. The handler has to return
    // without throwing, adding a line or writing over the first.
    handler(form->AudioVolumes()->Items(1), false, 0.9f, true);
    EXPECT_EQ(Lines(form), std::vector{StereoLine(u"Speakers", u"75")});
}

// The device still reads 75 and unmuted: only the event's own values can give the line.
TEST_F(WindowTest, ALineShowsTheVolumeAndMuteTheEventCarries)
{
    AddDevice(u"Speakers", 0.75f);
    TForm1* form = CreateForm1();
    const TOnVolumeEvent handler = HandlerOf(form, 0);
    ASSERT_TRUE(handler);
    TAudioVolume* component = form->AudioVolumes()->Items(0);
    // The handler is called directly, so the device itself does not change. 0.3 and true must give
    // "30/Muted"; a handler that read the device again would show "75".
    handler(component, false, 0.3f, true);
    EXPECT_EQ(Lines(form), std::vector{StereoLine(u"Speakers", u"30/Muted")});
    // The second argument is true this time, and the line still has to take the volume and mute
    // state of the event.
    handler(component, true, 0.9f, false);
    EXPECT_EQ(Lines(form), std::vector{StereoLine(u"Speakers", u"90")});
}

TEST_F(WindowTest, ClosingTheWindowEndsTheLoopAndFreesEveryComponent)
{
    AddDevice(u"Speakers", 0.75f);
    TForm1* form = CreateForm1();
    // Closes the form from inside the running loop, as a user would, rather than before the loop
    // starts.
    THiddenWindow closer([form](TMessage& message) {
        if (message.Msg == WM_USER)
            form->Close();
    });
    // Posted, not sent: the message waits in the thread's queue until the loop below takes it out.
    PostMessageW(closer.handle, WM_USER, 0, 0);
    // False would mean that the guard had to end the loop after its timeout, so closing the form
    // had not ended it.
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_FALSE(form->Visible());
    // Closing only hides the form. It and its component live until the application goes, which is
    // why `form` may still be used here but not after the reset below.
    EXPECT_EQ(ComponentCount(form), 1);
    application_.reset();
    EXPECT_TRUE(boxes_.empty());
    // No registration or object may be left at the service, which outlives the application and can
    // therefore still be asked.
    EXPECT_EQ(service_.TotalRegistrations(), 0u);
    EXPECT_EQ(service_.LiveObjects(), 0u);
}

TEST_F(WindowTest, NothingIsLeftWhenTheWindowIsGone)
{
    AddDevice(u"Speakers", 0.75f);
    AddDevice(u"Headphones", 0.5f);
    TForm1* form = CreateForm1();
    ASSERT_EQ(ComponentCount(form), 2);
    // Shows that the report does list live objects, without which the empty report below would
    // prove nothing.
    EXPECT_NE(LiveObjectReport(), u"");
    // Destroys the form as well, so `form` must not be used from here on. Boxes are still recorded
    // meanwhile, and a leak report would appear among them.
    application_.reset();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(LiveObjectReport(), u"");
    EXPECT_EQ(service_.TotalRegistrations(), 0u);
    EXPECT_EQ(service_.LiveObjects(), 0u);
}

// Legacy mode: the mixer's speakers and headphones lines, refreshed by its change messages.
class LegacyWindowTest : public WindowTest {
protected:
    // With a range of 0 to 100 a control's raw value is also the percentage shown, so 75 reads as
    // "75".
    static constexpr DWORD Maximum = 100;

    // Describes a line with one mute and one volume control. Both are uniform, so each has a
    // single value for all channels.
    static simaudio::SimMixerLine Line(DWORD type, DWORD id, const char16_t* name, DWORD volume,
                                       bool mute)
    {
        simaudio::SimMixerLine line;
        line.componentType = type;
        line.lineId = id;
        line.name = name;
        line.controls = {{.id = MuteId(id),
                          .type = MIXERCONTROL_CONTROLTYPE_MUTE,
                          .flags = MIXERCONTROL_CONTROLF_UNIFORM,
                          .maximum = 1,
                          .values = {mute ? 1u : 0u}},
                         {.id = VolumeId(id),
                          .type = MIXERCONTROL_CONTROLTYPE_VOLUME,
                          .flags = MIXERCONTROL_CONTROLF_UNIFORM,
                          .maximum = Maximum,
                          .values = {volume}}};
        return line;
    }
    static DWORD MuteId(DWORD line) { return 10 * line + 1; }
    static DWORD VolumeId(DWORD line) { return 10 * line + 2; }

    void SetUp() override
    {
        WindowTest::SetUp();
        // Has to follow the base SetUp, which sets 6.1, and precede the creation of a window,
        // which the tests do themselves.
        SetWin32Version(5, 1);
        simaudio::SimMixerDevice device;
        // The lines differ in volume and mute state, so a mix-up between them shows.
        device.lines = {Line(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0, u"Speakers", 75, false),
                        Line(MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, 1, u"Headphones", 30, true)};
        mixer_.AddDevice(device);
    }

    simaudio::SimMixer mixer_;
};

TEST_F(LegacyWindowTest, LinesShowTheChannelPartAloneAndFollowTheMixer)
{
    TForm1* form = CreateForm1();
    EXPECT_TRUE(boxes_.empty());
    // A mixer line gives no sample rate or bit depth, so the text goes from the channel part
    // straight to the volume.
    ASSERT_EQ(Lines(form), (std::vector<UnicodeString>{u"Speakers, Stereo - 75",
                                                       u"Headphones, Stereo - 30/Muted"}));
    form->ListBox1->SetItemIndex(0);
    // Control 12 is the volume of the headphones. Their line was muted and has to keep its mark
    // when only the number changes.
    ChangeElsewhere([this] { mixer_.SetControlValue(0, VolumeId(1), {40}); });
    EXPECT_TRUE(ProcessMessagesUntil([&] {
        return Lines(form) == std::vector<UnicodeString>{u"Speakers, Stereo - 75",
                                                         u"Headphones, Stereo - 40/Muted"};
    }));
    // Control 1 is the mute switch of the speakers, the selected line, so this replaces the
    // selected text.
    ChangeElsewhere([this] { mixer_.SetControlValue(0, MuteId(0), {1}); });
    EXPECT_TRUE(ProcessMessagesUntil([&] {
        return Lines(form) == std::vector<UnicodeString>{u"Speakers, Stereo - 75/Muted",
                                                         u"Headphones, Stereo - 40/Muted"};
    }));
    // The selection has to survive both replacements, the one beside it and the one of its own
    // line.
    EXPECT_EQ(form->ListBox1->ItemIndex(), 0);
}

} // namespace
