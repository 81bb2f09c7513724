// The window as the toolkit shows it to the user: the keyboard between and within its controls,
// scroll bars, fonts, and what a screen reader hears.
#include "WindowFixture.h"

#include "ToolkitProbe.h"
#include "utf.h"

namespace {

using probe::TKey;

// Tests here look at the window through the probe functions, so each needs a real window whose
// list already has its device lines.
class ToolkitTest : public WindowTest {
protected:
    // Adds the first `count` names at half volume, then makes the window. The order matters
    // because the list is filled while the window is created. `count` must not exceed 3, the size
    // of `names`.
    TForm1* CreateWindowWithDevices(int count)
    {
        const UnicodeString names[] = {u"Speakers", u"Headphones", u"Line Out"};
        for (int i = 0; i < count; ++i)
            AddDevice(names[i], 0.5f);
        return CreateForm1();
    }
};

TEST_F(ToolkitTest, TabAndShiftTabMoveBetweenTheListAndTheMemoInTabOrder)
{
    TForm1* form = CreateWindowWithDevices(2);
    // Both texts are taken before the first key, so a Tab that lands in the memo or disturbs the
    // list shows up in the comparison at the end.
    const std::vector<UnicodeString> report = LinesOf(form->Memo1->Lines());
    const std::vector<UnicodeString> lines = Lines(form);
    probe::Focus(*form, *form->ListBox1);
    ASSERT_TRUE(probe::HasFocus(*form->ListBox1));
    struct Step {
        TKey key;
        const TControl* focused;
    };
    // With two controls each direction has to wrap once: Tab from the memo returns to the list,
    // and Shift+Tab from the list goes back to the memo.
    const Step steps[] = {{TKey::Tab, form->Memo1},
                          {TKey::Tab, form->ListBox1},
                          {TKey::ShiftTab, form->Memo1},
                          {TKey::ShiftTab, form->ListBox1}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        probe::Press(steps[i].key);
        EXPECT_TRUE(probe::HasFocus(*steps[i].focused));
    }
    // Tab moved on from the memo rather than going into its text.
    EXPECT_EQ(LinesOf(form->Memo1->Lines()), report);
    EXPECT_EQ(Lines(form), lines);
}

TEST_F(ToolkitTest, ArrowsMoveTheSelectionWithinTheList)
{
    TForm1* form = CreateWindowWithDevices(3);
    probe::Focus(*form, *form->ListBox1);
    // The steps below count from the first line, so the selection is set rather than left to
    // whatever focusing does.
    form->ListBox1->SetItemIndex(0);
    struct Step {
        TKey key;
        int selected;
    };
    // From 0 the first two Downs reach 1 and 2. The third stays at 2, the last of three lines, and
    // Up then gives 1.
    const Step steps[] = {{TKey::Down, 1}, {TKey::Down, 2}, {TKey::Down, 2}, {TKey::Up, 1}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        probe::Press(steps[i].key);
        EXPECT_EQ(form->ListBox1->ItemIndex(), steps[i].selected);
        // Checked after each key, as an arrow pressed at the end of the list must not carry the
        // focus to the memo.
        EXPECT_TRUE(probe::HasFocus(*form->ListBox1));
    }
}

// The list shows its vertical bar once its lines overflow; the memo shows none, whatever it holds.
TEST_F(ToolkitTest, TheMemoHasNoScrollBars)
{
    TForm1* form = CreateWindowWithDevices(1);
    for (int i = 0; i < 40; ++i) {
        form->ListBox1->Items().Add(u"line " + IntToStr(i));
        form->Memo1->Lines().Add(u"line " + IntToStr(i) +
                                 u" of a report longer than the memo is wide");
    }
    form->Show();
    // Waiting for the list's bar comes first: once it shows, the toolkit has caught up with the
    // added lines, so a memo without bars is not merely one looked at too early.
    EXPECT_TRUE(
        ProcessMessagesUntil([&] { return probe::ScrollBarsOf(*form->ListBox1).vertical; }));
    EXPECT_EQ(probe::ScrollBarsOf(*form->Memo1), (probe::TScrollBars{false, false}));
}

TEST_F(ToolkitTest, BothControlsDrawWithTheFormsFont)
{
    TForm1* form = CreateWindowWithDevices(1);
    // The casts give the braced list one element type, since the two controls are of different
    // classes.
    for (const TControl* control : {static_cast<const TControl*>(form->ListBox1),
                                    static_cast<const TControl*>(form->Memo1)}) {
        SCOPED_TRACE(utf::ToUtf8(control->Name()));
        const TFont font = probe::FontOf(*control);
        EXPECT_EQ(font.Name, u"Tahoma");
        EXPECT_EQ(font.Height, -11);
    }
}

// The designer's names stay the components' names; a listener hears what each control holds.
TEST_F(ToolkitTest, AScreenReaderHearsWhatEachControlHolds)
{
    TForm1* form = CreateWindowWithDevices(1);
    struct Case {
        const TControl* control;
        const char16_t* component;
        probe::TAccessible heard;
    };
    const Case cases[] = {
        {form->ListBox1,
         u"ListBox1",
         {u"Output devices",
          u"One line per active output device: name, channel layout, mix format, volume in "
          u"percent, muted mark",
          probe::TRole::List}},
        {form->Memo1,
         u"Memo1",
         {u"System report", u"Windows version and where the endpoint audio library lies",
          probe::TRole::Text}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf::ToUtf8(c.component));
        EXPECT_EQ(c.control->Name(), c.component);
        const probe::TAccessible heard = probe::AccessibleOf(*c.control);
        EXPECT_EQ(heard.name, c.heard.name);
        EXPECT_EQ(heard.description, c.heard.description);
        EXPECT_EQ(heard.role, c.heard.role);
    }
}

} // namespace
