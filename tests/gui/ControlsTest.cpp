// The list box and the memo: their lines, the list's selection, and how they follow the form.
#include "GuiFixture.h"

#include "ToolkitProbe.h"

namespace {

// Exercises a list box and a memo on a real form, through the line interface they share and
// through their own properties. The fixture enters COM through the application, then makes the
// form and gives it both controls. The tests add, replace and clear lines, resize the form, and
// read back what the platform tells a screen reader. The form owns the controls, so the raw
// pointers are valid only until it is reset, which happens before the base fixture is torn down.
class ControlsTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The program's apartment: on Windows a control's accessible object is handed to a
        // screen reader through COM.
        Application->Initialize();
        form_ = MakeForm<TForm>();
        list_ = new TListBox(form_.get());
        memo_ = new TMemo(form_.get());
    }

    void TearDown() override
    {
        form_.reset();
        GuiTest::TearDown();
    }

    TFormPtr<TForm> form_;
    TListBox* list_ = nullptr; // owned by the form
    TMemo* memo_ = nullptr;    // owned by the form
};

TEST_F(ControlsTest, ListLinesAreAddedInOrderAndNeverSorted)
{
    TStrings& items = list_->Items();
    EXPECT_EQ(items.Add(u"zeta"), 0);
    // Add returns the index of the new line; a sorted list would have put "alpha" at 0.
    EXPECT_EQ(items.Add(u"alpha"), 1);
    EXPECT_EQ(items.Add(u"Ünïcode ♪"), 2);
    EXPECT_EQ(LinesOf(items), (std::vector<UnicodeString>{u"zeta", u"alpha", u"Ünïcode ♪"}));
    items.Clear();
    EXPECT_EQ(items.Count(), 0);
}

TEST_F(ControlsTest, ReplacingALineKeepsItsPlaceAndTheSelection)
{
    TStrings& items = list_->Items();
    for (const char16_t* line : {u"a", u"b", u"c"})
        items.Add(line);
    EXPECT_EQ(list_->ItemIndex(), -1);
    for (int selected : {1, 2}) {
        SCOPED_TRACE(selected);
        list_->SetItemIndex(selected);
        items.Put(1, u"B");
        items.Put(2, u"C");
        EXPECT_EQ(LinesOf(items), (std::vector<UnicodeString>{u"a", u"B", u"C"}));
        EXPECT_EQ(list_->ItemIndex(), selected);
    }
    list_->SetItemIndex(-1);
    EXPECT_EQ(list_->ItemIndex(), -1);
}

TEST_F(ControlsTest, IndexesOutsideTheLinesAreRefused)
{
    list_->Items().Add(u"only");
    memo_->Lines().Add(u"only");
    for (TStrings* strings : {&list_->Items(), &memo_->Lines()}) {
        // With a single line only index 0 is valid, and these are its nearest neighbours on either
        // side.
        for (int index : {-1, 1}) {
            SCOPED_TRACE(index);
            EXPECT_THROW(strings->Get(index), EArgumentOutOfRangeException);
            EXPECT_THROW(strings->Put(index, u"x"), EArgumentOutOfRangeException);
        }
    }
    // Only 1 is tried here, because -1 is a legal value for the selection and clears it.
    EXPECT_THROW(list_->SetItemIndex(1), EArgumentOutOfRangeException);
}

TEST_F(ControlsTest, MemoHoldsOneLinePerAddAndNoneWhenCleared)
{
    TStrings& lines = memo_->Lines();
    // An empty memo counts as having no lines, not as one empty line.
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(lines.Add(u"first"), 0);
    // An empty line still takes a place of its own, so the next one is added at 2.
    EXPECT_EQ(lines.Add(u""), 1);
    EXPECT_EQ(lines.Add(u"third"), 2);
    lines.Put(1, u"second");
    EXPECT_EQ(LinesOf(lines), (std::vector<UnicodeString>{u"first", u"second", u"third"}));
    lines.Clear();
    EXPECT_EQ(lines.Count(), 0);
}

TEST_F(ControlsTest, AlignedControlsFollowTheClientArea)
{
    list_->SetBounds(0, 0, 100, 40);
    list_->SetAlign(TAlign::alTop);
    memo_->SetBounds(0, 40, 100, 60);
    memo_->SetAlign(TAlign::alClient);
    struct Size {
        int width;
        int height;
    };
    // The list keeps its height of 40 and the memo takes the rest: 100 - 40 = 60 at the first size
    // and 300 - 40 = 260 at the second. The second size shows that controls already aligned follow
    // a later change too.
    for (const Size size : {Size{200, 100}, Size{350, 300}}) {
        SCOPED_TRACE(size.width);
        form_->SetClientSize(size.width, size.height);
        EXPECT_EQ(form_->ClientWidth(), size.width);
        EXPECT_EQ(form_->ClientHeight(), size.height);
        EXPECT_EQ((std::vector{list_->Left(), list_->Top(), list_->Width(), list_->Height()}),
                  (std::vector{0, 0, size.width, 40}));
        EXPECT_EQ((std::vector{memo_->Left(), memo_->Top(), memo_->Width(), memo_->Height()}),
                  (std::vector{0, 40, size.width, size.height - 40}));
    }
}

// What the platform tells a screen reader follows what the control was last given, whatever the
// order, and never comes from the component's name.
TEST_F(ControlsTest, AccessibleNameAndDescriptionAreTheirOwnAndFollowChanges)
{
    for (TControl* control : {static_cast<TControl*>(list_), static_cast<TControl*>(memo_)}) {
        SCOPED_TRACE(control == list_ ? "list" : "memo");
        control->SetName(u"Control1");
        // Taken before any accessible text is set. What the platform says by itself is not fixed
        // here, only that it is not the component's name, and it serves as the baseline for the
        // end of the loop.
        const probe::TAccessible unnamed = probe::AccessibleOf(*control);
        EXPECT_NE(unnamed.name, u"Control1");
        EXPECT_NE(unnamed.description, u"Control1");

        control->SetAccessibleName(u"Geräte ♪");
        control->SetAccessibleDescription(u"Eine Zeile je Gerät: Name, Lautstärke");
        // Renamed after the accessible texts were given, to show that a later component name does
        // not replace them.
        control->SetName(u"Control2");
        probe::TAccessible heard = probe::AccessibleOf(*control);
        EXPECT_EQ(heard.name, u"Geräte ♪");
        EXPECT_EQ(heard.description, u"Eine Zeile je Gerät: Name, Lautstärke");
        EXPECT_EQ(control->AccessibleName(), u"Geräte ♪");

        // The first texts have already been read by now, so an answer kept from that reading would
        // show up here.
        control->SetAccessibleName(u"Output devices");
        control->SetAccessibleDescription(u"One line per device");
        heard = probe::AccessibleOf(*control);
        EXPECT_EQ(heard.name, u"Output devices");
        EXPECT_EQ(heard.description, u"One line per device");

        // Given back to the platform: what it says of a control without a name.
        control->SetAccessibleName(u"");
        control->SetAccessibleDescription(u"");
        heard = probe::AccessibleOf(*control);
        // Clearing the texts must bring back the platform's own answer, not leave the last text or
        // fall back to "Control2".
        EXPECT_EQ(heard.name, unnamed.name);
        EXPECT_EQ(heard.description, unnamed.description);
    }
}

} // namespace
