/*
 * Checks the basic classes: list access, ownership among components, the report of objects still
 * alive, class names at run time, and the message box for an exception. Components are observed
 * through a counter that their destructors raise, and boxes through a recorder that must exist
 * before the call that shows one. The leak report counts live objects across the process, so its
 * test needs to start with none left over.
 */
#include "Classes.h"
#include "SysUtils.h"
#include "System.h"

#include "MessageBoxRecorder.h"

#include <gtest/gtest.h>

namespace {

TEST(TList, RejectsIndexesOutsideTheList)
{
    TList<int*> list;
    int a = 0, b = 0;
    EXPECT_EQ(list.Add(&a), 0);
    EXPECT_EQ(list.Add(&b), 1);
    EXPECT_EQ(list.Items(1), &b);
    // Below the range, just past the last item, and far beyond.
    for (int index : {-1, 2, 1000}) {
        try {
            list.Items(index);
            ADD_FAILURE() << "index " << index << " was accepted";
        } catch (const EArgumentOutOfRangeException& error) {
            EXPECT_EQ(error.Message(), u"Argument out of range");
        }
    }
}

TEST(TList, FindsItemsByIdentity)
{
    TList<int*> list;
    // Equal values at different addresses, so a search that compared what the pointers point to
    // would find c.
    int a = 1, b = 1, c = 1;
    list.Add(&a);
    list.Add(&b);
    EXPECT_EQ(list.IndexOf(&b), 1);
    EXPECT_EQ(list.IndexOf(&c), -1);
}

// Counts its destruction in the caller's variable, which must outlive it.
class Probe : public TComponent {
public:
    Probe(TComponent* owner, int& destroyed) : TComponent(owner), destroyed_(destroyed) {}
    ~Probe() override { ++destroyed_; }

private:
    int& destroyed_;
};

TEST(TComponent, OwnerFreesWhatItOwnsAndPassesOnDesignState)
{
    int destroyed = 0;
    auto* owner = new TComponent(nullptr);
    // Set before the children exist, since they take the state from their owner on construction.
    owner->SetDesigning(true);
    auto* first = new Probe(owner, destroyed);
    new Probe(first, destroyed);
    EXPECT_TRUE(first->IsDesigning());
    // Only direct children count: the second probe belongs to the first, yet deleting the owner
    // must reach both.
    EXPECT_EQ(owner->ComponentCount(), 1);
    delete owner;
    EXPECT_EQ(destroyed, 2);
}

TEST(TComponent, FreedComponentLeavesItsOwner)
{
    int destroyed = 0;
    TComponent owner(nullptr);
    // Freed before its owner, it must take itself off the list, or the owner would delete it a
    // second time at the end of the test.
    delete new Probe(&owner, destroyed);
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_FALSE(owner.IsDesigning());
}

TEST(LeakReport, ListsWhatIsStillAliveAndOnlyThat)
{
    TMessageBoxRecorder boxes;
    SetReportMemoryLeaksOnShutdown(true);
    EXPECT_EQ(LiveObjectReport(), u"");
    auto* left = new TComponent(nullptr);
    EXPECT_EQ(LiveObjectReport(), u"TComponent x 1");
    EXPECT_TRUE(ReportMemoryLeaks());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find(u"TComponent x 1"), std::u16string::npos);
    delete left;
    EXPECT_FALSE(ReportMemoryLeaks());
    // With nothing alive no further box appears; the count is still that of the first report.
    EXPECT_EQ(boxes.boxes.size(), 1u);
    // The switch outlasts this test, so it is turned off again.
    SetReportMemoryLeaksOnShutdown(false);
}

class TPlain : public TObject {};
template <class T> class TTemplated : public TObject {
};

} // namespace

namespace outer::inner {
class TNested : public TObject {};
} // namespace outer::inner

namespace {

TEST(ClassName, IsTheClassesOwnNameWithoutNamespacesOrTemplateArguments)
{
    class TLocal : public TObject {};
    EXPECT_EQ(TPlain().ClassName(), u"TPlain");
    EXPECT_EQ(outer::inner::TNested().ClassName(), u"TNested");
    EXPECT_EQ(TTemplated<outer::inner::TNested>().ClassName(), u"TTemplated");
    EXPECT_EQ(TLocal().ClassName(), u"TLocal");
    EXPECT_EQ(TComponent(nullptr).ClassName(), u"TComponent");
    // The reference keeps the temporary alive; the name must come from the object's dynamic type,
    // not from TObject.
    const TObject& seenThroughItsBase = TPlain();
    EXPECT_EQ(seenThroughItsBase.ClassName(), u"TPlain");
}

TEST(ExceptionBox, AppendsAFullStopAfterLettersAndDigits)
{
    struct Case {
        const char16_t* message;
        const char16_t* shown;
    };
    // Only the last character matters: a letter or digit gets a full stop, other endings stay as
    // they are, and an empty message stays empty.
    const Case cases[] = {
        {u"Error : No device to be controlled", u"Error : No device to be controlled."},
        {u"Unable to get MixFormat for device #3", u"Unable to get MixFormat for device #3."},
        {u"Done.", u"Done."},
        {u"Really!", u"Really!"},
        {u"(x)", u"(x)"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        TMessageBoxRecorder boxes;
        ShowExceptionBox(Exception(c.message));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.shown);
        EXPECT_EQ(boxes.boxes[0].caption, u"vcl_tests");
        EXPECT_EQ(boxes.boxes[0].type, MB_OK | MB_ICONERROR);
    }
}

} // namespace
