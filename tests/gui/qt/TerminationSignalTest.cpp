// SIGTERM and SIGINT end the program the way closing its window does: a request is kept until
// the window can act on it, stops start-up wherever start-up is, and a second one while the
// program ends ends it at once.
#include "PrivatePulseServer.h"
#include "PulseAudioService.h"
#include "ScopedEnvironment.h"
#include "WindowFixture.h"

#include "TerminationSignals.h"

#include <chrono>
#include <csignal>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using simaudio::Call;

// Longer than the window's message pacing during start-up (2 ms), so that one of its next steps
// processes what is pending.
constexpr auto kPacingPassed = std::chrono::milliseconds(5);

// A test runner started as a background job of a script has SIGINT ignored, which the program
// would leave so; a program started from a desktop has both signals as the system gives them.
void AsStartedFromADesktop()
{
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN)
            std::signal(signal, SIG_DFL);
    }
}

std::string SignalName(int signal)
{
    return signal == SIGTERM ? "Sigterm" : "Sigint";
}

class TerminationSignalTest : public WindowTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        AsStartedFromADesktop();
        WindowTest::SetUp();
    }

    // Enough folders for the search to process its messages more than once before the match.
    void AddAWindowsFolderToSearch()
    {
        for (int i = 0; i < 50; ++i)
            windowsFolder_.AddFile("f" + std::to_string(i) + "/other.dll");
        windowsFolder_.AddFile("MMDevAPI.dll");
        AddDevice(u"Speakers", 0.75f);
    }

    // Start-up ended at the search: the report stops short of the path, no component was made,
    // the window is never shown, and the program ends without a box or a leak report.
    void ExpectStartUpEndedAtTheSearch(TForm1* form)
    {
        EXPECT_TRUE(Application->Terminated());
        EXPECT_EQ(LinesOf(form->Memo1->Lines()),
                  (std::vector<UnicodeString>{u"WinVersion: 6.1", u"MMDevAPI: ", u"----"}));
        EXPECT_EQ(ComponentCount(form), 0);
        Application->Run();
        EXPECT_FALSE(form->Visible());
        application_.reset();
        EXPECT_TRUE(boxes_.empty());
        EXPECT_EQ(LiveObjectReport(), u"");
    }
};

TEST_P(TerminationSignalTest, ClosesTheWindowAndEndsTheLoop)
{
    AddDevice(u"Speakers", 0.75f);
    const TTerminationSignals terminationSignals;
    TForm1* form = CreateForm1();
    bool shown = false;
    THiddenWindow window([&](TMessage&) {
        shown = form->Visible();
        std::raise(GetParam());
    });
    PostMessageW(window.handle, WM_USER, 0, 0);
    EXPECT_TRUE(RunUntilEnded());
    EXPECT_TRUE(shown);
    EXPECT_FALSE(form->Visible());
}

// The request comes before anything listens for it, as one does while the libraries and the
// application start: it is kept, and start-up ends at its first step (the search's first entry).
// No component is made, the window is never shown, and the program ends without a leak report.
TEST_P(TerminationSignalTest, ARequestMadeBeforeTheWindowListensEndsStartUpAtItsFirstStep)
{
    AddAWindowsFolderToSearch();
    CatchTerminationRequests();
    std::raise(GetParam());
    const TTerminationSignals terminationSignals;
    EXPECT_TRUE(Application->Terminated());
    ExpectStartUpEndedAtTheSearch(CreateForm1());
    EXPECT_EQ(service_.CallCount(Call::CreateEnumerator), 0u);
}

// The request comes while the start-up search runs (from its first message processing): the
// search stops there, no component is made, the window is never shown, and the program ends
// without a leak report.
TEST_P(TerminationSignalTest, DuringTheSearchEndsStartUpThere)
{
    AddAWindowsFolderToSearch();
    const TTerminationSignals terminationSignals;
    THiddenWindow window([this](TMessage&) { std::raise(GetParam()); });
    PostMessageW(window.handle, WM_USER, 0, 0);
    ExpectStartUpEndedAtTheSearch(CreateForm1());
}

// The request comes while device 5's readings are made for its line: start-up stops within the
// next turn of the window's message pacing, with every component made and the lines written so
// far as they should be; the window is never shown, and what was made is freed.
TEST_P(TerminationSignalTest, WhileTheLinesAreWrittenEndsStartUpThere)
{
    constexpr std::uint32_t kDevices = 40;
    constexpr std::uint32_t kWriting = 5;
    for (std::uint32_t i = 0; i < kDevices; ++i)
        AddDevice(u"Out " + UIntToStr(i), 0.75f);
    const TTerminationSignals terminationSignals;
    service_.When(Call::GetMute, kWriting, [this] {
        std::raise(GetParam());
        std::this_thread::sleep_for(kPacingPassed);
    });
    TForm1* form = CreateForm1();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(ComponentCount(form), static_cast<int>(kDevices));
    const std::vector<UnicodeString> lines = Lines(form);
    EXPECT_GT(lines.size(), kWriting);
    EXPECT_LT(lines.size(), kDevices);
    for (std::uint32_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], StereoLine(u"Out " + UIntToStr(i), u"75"));
    Application->Run();
    EXPECT_FALSE(form->Visible());
    application_.reset();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(LiveObjectReport(), u"");
    EXPECT_EQ(service_.TotalRegistrations(), 0u);
    EXPECT_EQ(service_.LiveObjects(), 0u);
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, TerminationSignalTest, testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return SignalName(info.param); });

// ---- On either endpoint service ------------------------------------------------------------

enum class TServiceKind { Simulated, PulseAudio };

void PrintTo(TServiceKind kind, std::ostream* out)
{
    *out << (kind == TServiceKind::PulseAudio ? "PulseAudio" : "Simulated");
}

// The window's endpoint service, with devices of one volume.
class TDevices {
public:
    virtual ~TDevices() = default;
    // Every object and registration handed out has been given back.
    virtual bool AllReleased() const = 0;
};

class TSimulatedDevices final : public TDevices {
public:
    explicit TSimulatedDevices(int count)
    {
        for (int i = 0; i < count; ++i) {
            simaudio::DeviceDescription described;
            described.friendlyName = u"Output " + UIntToStr(static_cast<std::uint32_t>(i));
            described.format = simaudio::MakeFloatFormat(2, 48000, false);
            service_.AddDevice(described);
        }
        EXPECT_EQ(service_.Register(), S_OK);
    }
    bool AllReleased() const override
    {
        return service_.LiveObjects() == 0 && service_.TotalRegistrations() == 0;
    }

private:
    simaudio::AudioService service_;
};

// On a PulseAudio daemon of the test's own with as many null sinks.
class TPulseDevices final : public TDevices {
public:
    explicit TPulseDevices(int count)
        : server_(pulse_test::NumberedSinks(count)),
          service_(pulse::ServiceOptions{server_.Address(), "AudioDiag tests",
                                         std::chrono::milliseconds(2000)})
    {
        EXPECT_EQ(service_.Register(), S_OK);
    }
    bool AllReleased() const override
    {
        return service_.LiveObjects() == 0 && service_.Registrations() == 0;
    }

private:
    pulse_test::PrivatePulseServer server_;
    pulse::AudioService service_; // goes before the server
};

class EveryServiceTerminationTest
    : public FormTest,
      public testing::WithParamInterface<std::tuple<TServiceKind, int>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
        AsStartedFromADesktop();
        SetWin32Version(6, 1);
        FormTest::SetUp();
        Application->Initialize();
    }

    void Start(int devices)
    {
        if (std::get<TServiceKind>(GetParam()) == TServiceKind::PulseAudio)
            devices_ = std::make_unique<TPulseDevices>(devices);
        else
            devices_ = std::make_unique<TSimulatedDevices>(devices);
    }

    TComApartment apartment_; // entered first, left last
    // No Windows folder: the search processes no message, so the first processing comes once
    // component 0 is made.
    const ScopedEnvironment windir_{"Windir", "/nonexistent/windows"};
    std::unique_ptr<TDevices> devices_; // goes after the application (TearDown)
};

// The request comes while the components are made: start-up stops there, the window is never
// shown, and what was made is freed without a leak report.
TEST_P(EveryServiceTerminationTest, WhileTheComponentsAreMadeEndsStartUpThere)
{
    constexpr int kDevices = 32;
    Start(kDevices);
    const TTerminationSignals terminationSignals;
    THiddenWindow window([this](TMessage&) { std::raise(std::get<int>(GetParam())); });
    PostMessageW(window.handle, WM_USER, 0, 0);
    TForm1* form = CreateForm1();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_GE(ComponentCount(form), 1);
    EXPECT_LT(ComponentCount(form), kDevices);
    EXPECT_TRUE(Lines(form).empty());
    Application->Run();
    EXPECT_FALSE(form->Visible());
    application_.reset();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(LiveObjectReport(), u"");
    EXPECT_TRUE(devices_->AllReleased());
}

INSTANTIATE_TEST_SUITE_P(SimulatedAndPulseAudio, EveryServiceTerminationTest,
                         testing::Combine(testing::Values(TServiceKind::Simulated,
                                                          TServiceKind::PulseAudio),
                                          testing::Values(SIGTERM, SIGINT)),
                         [](const auto& info) {
                             return testing::PrintToString(std::get<TServiceKind>(info.param)) +
                                    SignalName(std::get<int>(info.param));
                         });

// ---- The requests themselves, in a process of their own ----------------------------------

// How the starter hands the signals down, which requests come, and how the process ends.
struct TRequestCase {
    const char* name;
    bool sigintIgnored;          // by the starter
    std::vector<int> beforehand; // while both are blocked, as the starter hands them down
    std::vector<int> requests;   // once the process catches them
    int killedBy;                // 0: the process lives on
};

// As the case's starter would hand the signals down, then the case's requests; the process lives
// on to exit with status 0 unless a request ends it.
[[noreturn]] void MakeRequests(const TRequestCase& c)
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, c.sigintIgnored ? SIG_IGN : SIG_DFL);
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGTERM);
    sigaddset(&both, SIGINT);
    pthread_sigmask(SIG_BLOCK, &both, nullptr);
    for (const int signal : c.beforehand)
        std::raise(signal);
    CatchTerminationRequests();
    for (const int signal : c.requests)
        std::raise(signal);
    _exit(0);
}

void PrintTo(const TRequestCase& c, std::ostream* out)
{
    *out << c.name;
}

class TerminationRequestTest : public testing::TestWithParam<TRequestCase> {};

// In a process that runs no application: what happens is what the handlers do.
TEST_P(TerminationRequestTest, OnlyASecondRequestEndsTheProcessAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TRequestCase& c = GetParam();
    const auto endedAsExpected = [&c](int status) {
        return c.killedBy == 0 ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                               : WIFSIGNALED(status) && WTERMSIG(status) == c.killedBy;
    };
    EXPECT_EXIT(MakeRequests(c), endedAsExpected, "");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, TerminationRequestTest,
    testing::Values(
        TRequestCase{"OneIsKept", false, {}, {SIGTERM}, 0},
        TRequestCase{"ASecondEndsItByItsSignal", false, {}, {SIGINT, SIGINT}, SIGINT},
        TRequestCase{"ASecondOfTheOtherKindToo", false, {}, {SIGTERM, SIGINT}, SIGINT},
        TRequestCase{"OneBlockedSinceTheStartComesWhenCaught", false, {SIGTERM}, {SIGINT}, SIGINT},
        TRequestCase{"AnIgnoredSigintStaysIgnored", true, {SIGINT}, {SIGINT, SIGTERM}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
