// The diagnostics window on the real sound server: the endpoint service over PulseAudio aimed at
// a server of the test's own (PulseAudio, and PipeWire's PulseAudio server for a part), with
// pactl as the other program.
#include "PulseFixture.h"
#include "RequestCountingRelay.h"
#include "ScopedEnvironment.h"
#include "WindowFixture.h"

#include "Unit1.h"
#include "utf.h"

#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
using pulse_test::NullSink;
using pulse_test::NumberedSinks;

enum class ServerKind { PulseAudio, PipeWire };

class PulseWindowTest : public PulseFixtureOn<FormTest> {
protected:
    // No Windows folder to search: the report's second line stays short.
    const ScopedEnvironment windir_{"Windir", "/nonexistent/windows"};

    void SetUp() override
    {
        SetWin32Version(6, 1);
        PulseFixtureOn<FormTest>::SetUp();
        Application->Initialize();
    }
    void StartKind(ServerKind kind, const std::vector<NullSink>& sinks)
    {
        if (kind == ServerKind::PipeWire)
            Start<pulse_test::PrivatePipeWireServer>(sinks);
        else
            Start(sinks);
    }

    // Waits until the lines are `expected`, then holds them to it.
    void ExpectLines(const TForm1* form, const std::vector<UnicodeString>& expected)
    {
        EXPECT_TRUE(ProcessMessagesUntil([&] { return Lines(form) == expected; }));
        EXPECT_EQ(Lines(form), expected);
    }
    // The window closed: everything it took is given back, and no box was shown.
    void Close()
    {
        application_.reset();
        EXPECT_TRUE(boxes_.empty());
        ExpectAllReleased();
    }
};

// Float samples at 48 kHz, as PipeWire mixes whatever format a sink is asked for.
const std::vector<NullSink> kFloatSinks = {{"alpha", "Alpha", "float32le", 48000, 2},
                                           {"beta", "Beta", "float32le", 48000, 6}};

class EveryServerWindowTest : public PulseWindowTest,
                              public testing::WithParamInterface<ServerKind> {};

TEST_P(EveryServerWindowTest, LinesShowTheSinksAndFollowPactlOneLineAtATime)
{
    StartKind(GetParam(), kFloatSinks);
    Server().Pactl("set-sink-volume alpha 75%");
    Server().Pactl("set-sink-volume beta 50%");
    TForm1* form = CreateForm1();
    std::vector<UnicodeString> lines = {u"Alpha, Stereo, 48.0 kHz, 16 Bit - 75",
                                        u"Beta, Channels: 6, 48.0 kHz, 5 Bit - 50"};
    EXPECT_EQ(Lines(form), lines);
    EXPECT_TRUE(boxes_.empty());

    Server().Pactl("set-sink-volume beta 42%");
    lines[1] = u"Beta, Channels: 6, 48.0 kHz, 5 Bit - 42";
    ExpectLines(form, lines);
    Server().Pactl("set-sink-mute alpha 1");
    lines[0] = u"Alpha, Stereo, 48.0 kHz, 16 Bit - 75/Muted";
    ExpectLines(form, lines);
    Server().Pactl("set-sink-mute alpha 0");
    lines[0] = u"Alpha, Stereo, 48.0 kHz, 16 Bit - 75";
    ExpectLines(form, lines);
    Close();
}

INSTANTIATE_TEST_SUITE_P(PulseAudioAndPipeWire, EveryServerWindowTest,
                         testing::Values(ServerKind::PulseAudio, ServerKind::PipeWire),
                         [](const auto& info) {
                             return info.param == ServerKind::PipeWire ? "PipeWire" : "PulseAudio";
                         });

TEST_F(PulseWindowTest, LinesShowEachSinksFormatAndTheVolumePactlShows)
{
    Start({{"speakers", "Speakers", "s16le", 48000, 2},
           {"surround", "Surround", "s24-32le", 44100, 6},
           {"mono", "Mono Out", "float32le", 96000, 1}});
    Server().Pactl("set-sink-volume speakers 37%");
    Server().Pactl("set-sink-mute surround 1");
    Server().Pactl("set-sink-volume mono 150%");
    TForm1* form = CreateForm1();
    EXPECT_EQ(Lines(form),
              (std::vector<UnicodeString>{u"Speakers, Stereo, 48.0 kHz, 8 Bit - 37",
                                          u"Surround, Channels: 6, 44.1 kHz, 5 Bit - 100/Muted",
                                          u"Mono Out, Mono, 96.0 kHz, 32 Bit - 150"}));
    Close();
}

TEST_F(PulseWindowTest, ASinkWithoutDescriptionShowsItsNameAndALineBreakShowsAsASpace)
{
    Start({{"empty", ""}, {"broken", "Line one\nline two"}});
    TForm1* form = CreateForm1();
    EXPECT_EQ(Lines(form), (std::vector<UnicodeString>{u"empty, Stereo, 48.0 kHz, 8 Bit - 100",
                                                       u"Line one line two, Stereo, 48.0 kHz, 8 "
                                                       u"Bit - 100"}));
    Server().Pactl("set-sink-volume empty 50%");
    EXPECT_TRUE(ProcessMessagesUntil(
        [&] { return Lines(form)[0] == u"empty, Stereo, 48.0 kHz, 8 Bit - 50"; }));
    Close();
}

TEST_F(PulseWindowTest, SinksThatComeAndGoWhileTheWindowIsOpenChangeNoLine)
{
    Start({{"speakers", "Speakers"}, {"headphones", "Headphones"}});
    TForm1* form = CreateForm1();
    std::vector<UnicodeString> lines = Lines(form);
    ASSERT_EQ(lines.size(), 2u);
    Server().AddSink({"late", "Late"});
    Server().RemoveSink("headphones");
    // The changes above were reported before this one.
    Server().Pactl("set-sink-volume speakers 60%");
    lines[0] = u"Speakers, Stereo, 48.0 kHz, 8 Bit - 60";
    ExpectLines(form, lines);
    Close();
}

TEST_F(PulseWindowTest, TheServerGoneWhileTheWindowIsOpenLeavesTheLinesAndClosingWorks)
{
    Start({{"speakers", "Speakers"}, {"headphones", "Headphones"}});
    TForm1* form = CreateForm1();
    const std::vector<UnicodeString> lines = Lines(form);
    Server().Kill();
    // Long enough for the loss to have reached the service, which tells the sessions.
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    ProcessMessagesUntil([&] { return Clock::now() > until; });
    EXPECT_EQ(Lines(form), lines);
    Close();
}

UnicodeString NumberedLine(int i, const UnicodeString& volume)
{
    char number[16];
    std::snprintf(number, sizeof number, "%03d", i);
    return u"Output " + utf::ToUtf16(number) + u", Stereo, 48.0 kHz, 8 Bit - " + volume;
}

TEST_F(PulseWindowTest, ManySinksGiveEveryLineInOrderAndChangesReachTheFirstAndTheLast)
{
    constexpr int kSinks = 128;
    Start(NumberedSinks(kSinks));
    TForm1* form = CreateForm1();
    std::vector<UnicodeString> lines;
    for (int i = 0; i < kSinks; ++i)
        lines.push_back(NumberedLine(i, u"100"));
    EXPECT_EQ(Lines(form), lines);

    Server().Pactl("set-sink-volume sink000 40%");
    lines.front() = NumberedLine(0, u"40");
    ExpectLines(form, lines);
    Server().Pactl("set-sink-mute sink127 1");
    lines.back() = NumberedLine(kSinks - 1, u"100/Muted");
    ExpectLines(form, lines);
    Close();
}

// The requests the window's start-up sends, counted by a relay in front of the server: with
// eight times the sinks, at most eight times the requests.
TEST_F(PulseWindowTest, StartUpRequestsGrowNoFasterThanTheSinks)
{
    auto& server = Start(NumberedSinks(16));
    const pulse_test::RequestCountingRelay relay(server.Folder() / "relay", server.Address());
    const auto startUpRequests = [&](std::size_t sinks) {
        AimAt(relay.Address()); // a service of its own, so a connection of its own
        EXPECT_EQ(Lines(CreateForm1()).size(), sinks);
        const std::size_t requests = relay.Requests().back();
        RestartApplication();
        Application->Initialize();
        EXPECT_TRUE(boxes_.empty());
        ExpectAllReleased();
        return requests;
    };
    const std::size_t with16 = startUpRequests(16);
    for (const NullSink& sink : NumberedSinks(128))
        if (sink.name >= "sink016")
            server.AddSink(sink);
    const std::size_t with128 = startUpRequests(128);
    EXPECT_EQ(relay.Requests().size(), 2u);
    EXPECT_GT(with16, 0u);
    EXPECT_LE(with128, 8 * with16) << with16 << " requests with 16 sinks";
    AimAt(server.Address()); // the relay goes first
}

// Once connected, start-up asks the server nothing more: a server that stops answering then
// neither holds the window up nor fails it.
TEST_F(PulseWindowTest, AServerThatStopsAnsweringOnceConnectedLeavesStartUpAlone)
{
    constexpr int kSinks = 128;
    Start(NumberedSinks(kSinks));
    {
        TComPtr<IMMDeviceEnumerator> connected;
        ASSERT_EQ(CreateEnumerator(connected), S_OK);
    }
    Server().Freeze();
    const TForm1* form = CreateForm1();
    EXPECT_EQ(Lines(form).size(), static_cast<std::size_t>(kSinks));
    EXPECT_EQ(Lines(form).back(), NumberedLine(kSinks - 1, u"100"));
    Server().Resume();
    Close();
}

// Start-up fails at the enumerator; the window opens with its report and an empty list.
class StartUpFailureTest : public PulseWindowTest {
protected:
    void ExpectTheEnumeratorError(const TForm1* form)
    {
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, u"Error : Unable to instantiate device enumerator.");
        EXPECT_EQ(LinesOf(form->Memo1->Lines()),
                  (std::vector<UnicodeString>{u"WinVersion: 6.1", u"MMDevAPI: ", u"----"}));
        EXPECT_EQ(form->ListBox1->Items().Count(), 0);
        boxes_.clear();
    }
};

TEST_F(StartUpFailureTest, NoServerAtAll)
{
    AimAt("unix:/nonexistent/audiodiag/native");
    ExpectTheEnumeratorError(CreateForm1());
    Close();
}

TEST_F(StartUpFailureTest, AServerThatDoesNotAnswerIsWaitedForOnlyUpToTheBound)
{
    Start({{"speakers", "Speakers"}});
    Server().Freeze();
    const auto start = Clock::now();
    const TForm1* form = CreateForm1();
    EXPECT_LT(Clock::now() - start, kBound + std::chrono::seconds(5));
    ExpectTheEnumeratorError(form);
    Server().Resume();
    Close();
}

} // namespace
