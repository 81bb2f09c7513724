// The application object: forms and their events, the message loop, posted messages, the error
// box, COM and the leak report at the end.
#include "GuiFixture.h"

#include <stdexcept>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Notes what its events see, to show when they run.
class TProbeForm : public TForm {
public:
    // The handlers are installed first and complete_ is set last, so a create event raised during
    // construction would be logged as "create: partial".
    explicit TProbeForm(TComponent* owner) : TForm(owner)
    {
        SetOnCreate([this](TObject* sender) {
            Log().push_back(sender == this && complete_ ? "create: complete" : "create: partial");
            // Thrown between the two log entries, so a missing "create: done" shows that the
            // handler was cut short.
            if (!failure.empty())
                throw Exception(failure);
            Log().push_back("create: done");
        });
        SetOnDestroy([this](TObject*) {
            Log().push_back(complete_ ? "destroy: whole" : "destroy: partial");
        });
        complete_ = true;
    }
    ~TProbeForm() override
    {
        // A destroy event that came only now, with destruction already under way, would be logged
        // as partial.
        complete_ = false;
        Log().push_back("destructor");
    }

    // Shared by all probe forms and outliving them, so that a test can still read what a form
    // logged in its destructor.
    static std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }
    // Static because CreateForm builds the form and raises its create event in one go: the text
    // has to be in place before there is a form to give it to.
    inline static UnicodeString failure;

private:
    bool complete_ = false;
};

class ApplicationTest : public GuiTest {
protected:
    void SetUp() override
    {
        // Both are static and would otherwise carry entries or a failure over from the test
        // before.
        TProbeForm::Log().clear();
        TProbeForm::failure.clear();
        GuiTest::SetUp();
    }
};

TEST_F(ApplicationTest, OnCreateRunsOnceTheFormIsCompleteAndOnDestroyWhileItIsWhole)
{
    TProbeForm* form = nullptr;
    Application->CreateForm(form);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Application->MainForm(), form);
    // Destroys the forms too, so from here on the form pointer dangles and only the log may be
    // read.
    application_.reset();
    EXPECT_EQ(TProbeForm::Log(), (std::vector<std::string>{"create: complete", "create: done",
                                                           "destroy: whole", "destructor"}));
}

TEST_F(ApplicationTest, AnExceptionInOnCreateIsShownAndTheFormStays)
{
    TProbeForm::failure = u"Unable to start";
    TProbeForm* form = nullptr;
    Application->CreateForm(form);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Application->MainForm(), form);
    // The handler stopped at its exception, but the form was neither destroyed nor withdrawn as
    // the main form.
    EXPECT_EQ(TProbeForm::Log(), std::vector<std::string>{"create: complete"});
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, u"Unable to start.");
    EXPECT_EQ(boxes_[0].caption, u"gui_tests");
    EXPECT_EQ(boxes_[0].type, MB_OK | MB_ICONERROR);
}

TEST_F(ApplicationTest, TheErrorBoxAddsAFullStopAfterALetterOrDigit)
{
    // Only the last character decides: "#2" ends in a digit and becomes "#2.", while a closing
    // bracket, an existing stop and an empty text are left as they are.
    struct Case {
        std::function<void()> raise;
        const char16_t* text;
    };
    const Case cases[] = {
        {[] { throw Exception(u"Error : No device to be controlled"); },
         u"Error : No device to be controlled."},
        {[] { throw Exception(u"for device #2"); }, u"for device #2."},
        {[] { throw Exception(u"Ends with a stop."); }, u"Ends with a stop."},
        {[] { throw Exception(u"(bracketed)"); }, u"(bracketed)"},
        {[] { throw Exception(u""); }, u""},
        {[] { throw std::runtime_error("not the run time's"); }, u"not the run time's."},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
        } catch (const std::exception& error) {
            // Called inside the handler, while the exception is still the current one. The run
            // time's Exception and a standard exception both arrive here as std::exception.
            Application->ShowException(error);
        }
    }
    // Equal sizes are required before the loop uses one index for both the boxes and the cases.
    ASSERT_EQ(boxes_.size(), std::size(cases));
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(boxes_[i].text, cases[i].text);
        EXPECT_EQ(boxes_[i].caption, Application->Title());
        EXPECT_EQ(boxes_[i].type, MB_OK | MB_ICONERROR);
    }
    EXPECT_EQ(Application->Title(), u"gui_tests");
}

// A window procedure of no class library's that lets its exception out: the message loop shows
// it, whatever its type, and goes on.
LRESULT CALLBACK RaisingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // An int has no message and no common base class, so it stands for exceptions of unknown type.
    if (message == WM_USER + 1)
        throw 42;
    if (message == WM_USER + 2)
        throw std::runtime_error("not the run time's");
    // Creation messages pass through here as well; without the default handling the window could
    // not be created.
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(ApplicationTest, TheLoopShowsAnyExceptionThatAWindowProcedureLetsOut)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RaisingProcedure;
    windowClass.lpszClassName = AsWide(u"RaisingWindow");
    RegisterClassW(&windowClass);
    // HWND_MESSAGE makes a message-only window, which is never shown but still receives posted
    // messages.
    HWND window = CreateWindowExW(0, AsWide(u"RaisingWindow"), AsWide(u""), 0, 0, 0, 0, 0,
                                  HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_USER + 1, 0, 0);
    PostMessageW(window, WM_USER + 2, 0, 0);
    // The second box can appear only if the loop survived the first exception and went on to the
    // next message.
    EXPECT_TRUE(ProcessMessagesUntil([this] { return boxes_.size() == 2; }));
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text, u"Exception of unknown type.");
    EXPECT_EQ(boxes_[1].text, u"not the run time's.");
    EXPECT_EQ(boxes_[0].type, MB_OK | MB_ICONERROR);
    DestroyWindow(window);
}

TEST_F(ApplicationTest, AnExceptionOfAnyTypeInAFormsEventIsShown)
{
    TForm* form = nullptr;
    Application->CreateForm(form);
    form->SetOnCreate([](TObject*) { throw 42; });
    form->SetOnDestroy([](TObject*) { throw std::string("not even an exception class"); });
    // CreateForm had already raised the create event before the handlers were set, so the test
    // calls both hooks itself.
    form->AfterConstruction();
    form->BeforeDestruction();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text, u"Exception of unknown type.");
    EXPECT_EQ(boxes_[1].text, u"Exception of unknown type.");
}

TEST_F(ApplicationTest, ProcessMessagesDispatchesWhatOtherThreadsPosted)
{
    std::vector<WPARAM> received;
    THiddenWindow window([&received](TMessage& message) { received.push_back(message.WParam); });
    constexpr WPARAM count = 200;
    std::thread poster([&window] {
        for (WPARAM i = 0; i < count; ++i)
            PostMessageW(window.handle, WM_USER + 1, i, 0);
    });
    // All 200 messages are queued before this thread starts to dispatch them. They come from one
    // thread to one window, so they must arrive in the order they were posted.
    poster.join();
    ASSERT_TRUE(ProcessMessagesUntil([&received] { return received.size() == count; }));
    for (WPARAM i = 0; i < count; ++i)
        EXPECT_EQ(received[i], i);
}

TEST_F(ApplicationTest, RunShowsTheMainFormAndEndsWhenItIsClosed)
{
    TProbeForm* form = nullptr;
    TProbeForm* other = nullptr;
    // The first form created becomes the main form; closing the second must not end the program.
    Application->CreateForm(form);
    Application->CreateForm(other);
    bool shownInLoop = false;
    bool runningAfterOtherClosed = false;
    // Runs inside the message loop. The first message closes the other form, and the second notes
    // whether the application is still running before it closes the main form.
    THiddenWindow window([&](TMessage& message) {
        if (message.Msg == WM_USER + 1) {
            shownInLoop = form->Visible();
            other->Close();
        } else {
            runningAfterOtherClosed = !Application->Terminated();
            form->Close();
        }
    });
    // Posted before Run starts, so that the loop finds both waiting and the test needs no timer.
    PostMessageW(window.handle, WM_USER + 1, 0, 0);
    PostMessageW(window.handle, WM_USER + 2, 0, 0);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_TRUE(shownInLoop);
    EXPECT_TRUE(runningAfterOtherClosed);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(form->Visible());
}

TEST_F(ApplicationTest, InitializeEntersComUntilTheApplicationGoes)
{
    Application->Initialize();
    EXPECT_TRUE(Application->ComInitialized());
    {
        const TComApartment inside;
        // S_FALSE means that COM was already initialised on this thread. The scope gives this
        // extra entry back before the application goes; otherwise the check below could not return
        // S_OK.
        EXPECT_EQ(inside.Result(), S_FALSE);
    }
    application_.reset();
    const TComApartment after;
    // S_OK marks a first initialisation, so the application has undone its own.
    EXPECT_EQ(after.Result(), S_OK);
}

class LeakReportTest : public ApplicationTest, public testing::WithParamInterface<bool> {};

TEST_P(LeakReportTest, IsMadeAfterTheFormsAreGone)
{
    const bool leak = GetParam();
    TProbeForm* form = nullptr;
    Application->CreateForm(form);
    SetReportMemoryLeaksOnShutdown(true);
    std::unique_ptr<TComponent> left;
    // Without an owner, nothing the application destroys takes this component along, so it is
    // still alive when the report is made.
    if (leak)
        left = std::make_unique<TComponent>(nullptr);
    application_.reset();
    if (!leak) {
        EXPECT_TRUE(boxes_.empty());
        EXPECT_EQ(LiveObjectReport(), u"");
        return;
    }
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, u"Objects still alive");
    // Position 0 means that the text begins with this line.
    EXPECT_EQ(boxes_[0].text.find(u"These objects were still alive when the program ended:\n"), 0u);
    EXPECT_NE(boxes_[0].text.find(u"TComponent x 1"), std::u16string::npos);
    // The form lived until the application was reset, so its absence shows that the forms go
    // before the objects are counted.
    EXPECT_EQ(boxes_[0].text.find(u"TProbeForm"), std::u16string::npos);
}

INSTANTIATE_TEST_SUITE_P(NothingLeftOrAComponentLeft, LeakReportTest, testing::Bool());

} // namespace
