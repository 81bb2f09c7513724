// Posted messages during a storm: the toolkit gets turns of its own (timers, its own posted
// events, paint) within a bounded number of messages, and no message is lost, doubled or
// reordered, also through nested loops and re-entrant message processing.
#include "GuiFixture.h"

#include "MessageTurn.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>

#include <numeric>
#include <optional>
#include <thread>

using vcl::backend::MessageTurn;

namespace {

constexpr std::size_t Turn = MessageTurn::MaxMessages;
constexpr UINT Numbered = WM_USER + 1;

// The toolkit's own work, started by the storm's first message.
enum class ToolkitWork { Timer, PostedEvent, Paint };

// Calls `seen` when a paint event reaches the watched widget.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<void()> seen) : seen_(std::move(seen)) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            seen_();
        return false;
    }

private:
    std::function<void()> seen_;
};

class PostedMessageTurnsTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        window_.emplace([this](TMessage& message) { Receive(message); });
    }

    void TearDown() override
    {
        window_.reset();
        GuiTest::TearDown();
    }

    // Messages numbered 0 to count - 1 to the window, from this thread or from another one.
    void Post(std::size_t count)
    {
        for (WPARAM i = 0; i < count; ++i)
            ASSERT_TRUE(PostMessageW(window_->handle, Numbered, i, 0));
    }

    // Runs Qt's own loop, and nothing else, until `count` messages have arrived.
    bool RunUntilReceived(std::size_t count)
    {
        if (received_.size() >= count)
            return true;
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(std::chrono::seconds(20));
        expected_ = count;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
        return received_.size() >= count;
    }

    bool ReceivedInOrder(std::size_t count) const
    {
        std::vector<WPARAM> numbers(count);
        std::iota(numbers.begin(), numbers.end(), WPARAM{0});
        return received_ == numbers;
    }

    // Runs for every message, with its number, after it has been recorded.
    std::function<void(WPARAM)> onMessage_;
    std::vector<WPARAM> received_;

private:
    void Receive(const TMessage& message)
    {
        if (message.Msg != Numbered)
            return;
        received_.push_back(message.WParam);
        if (onMessage_)
            onMessage_(message.WParam);
        if (received_.size() == expected_ && loop_)
            loop_->quit();
    }

    std::optional<THiddenWindow> window_;
    QEventLoop* loop_ = nullptr;
    std::size_t expected_ = 0;
};

TEST_F(PostedMessageTurnsTest, TheToolkitHasATurnWithinAFewTurnsOfMessages)
{
    struct Case {
        const char* what;
        ToolkitWork work;
        bool postedMeanwhile;            // by another thread, while the storm is handled
        std::chrono::milliseconds costs; // what each message takes to handle
        std::size_t bound;               // messages handled, at most, when the toolkit's work runs
    };
    const std::chrono::milliseconds none{0};
    const auto slow = MessageTurn::MaxTime;
    const Case cases[] = {
        {"a timer, the storm queued beforehand", ToolkitWork::Timer, false, none, 2 * Turn},
        {"a posted event, the storm queued beforehand", ToolkitWork::PostedEvent, false, none,
         2 * Turn},
        // The list lays its items out on a timer before it asks for the paint: one turn more.
        {"a paint, the storm queued beforehand", ToolkitWork::Paint, false, none, 3 * Turn},
        {"a timer, the storm posted meanwhile", ToolkitWork::Timer, true, none, 2 * Turn},
        {"a paint, the storm posted meanwhile", ToolkitWork::Paint, true, none, 3 * Turn},
        // A turn ends once its time has passed, however few messages it had.
        {"a timer, each message taking a turn's time", ToolkitWork::Timer, false, slow, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received_.clear();
        const std::size_t count = c.costs > none ? 8 : 6 * Turn;

        QListWidget list;
        list.addItem(QStringLiteral("before"));
        std::optional<std::size_t> paintedAt;
        bool changed = false;
        PaintWatch watch([&] {
            if (changed && !paintedAt)
                paintedAt = received_.size();
        });
        if (c.work == ToolkitWork::Paint) {
            list.viewport()->installEventFilter(&watch);
            list.show();
            // The first paint, of the window being shown, is not the one looked for.
            bool shown = false;
            PaintWatch first([&shown] { shown = true; });
            list.viewport()->installEventFilter(&first);
            ASSERT_TRUE(ProcessMessagesUntil([&shown] { return shown; }));
        }

        std::optional<std::size_t> toolkitAt;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] { toolkitAt = received_.size(); });
        onMessage_ = [&](WPARAM number) {
            if (c.costs > none)
                std::this_thread::sleep_for(c.costs);
            if (number != 0)
                return;
            switch (c.work) {
            case ToolkitWork::Timer:
                timer.start();
                break;
            case ToolkitWork::PostedEvent:
                QMetaObject::invokeMethod(
                    &timer, [&] { toolkitAt = received_.size(); }, Qt::QueuedConnection);
                break;
            case ToolkitWork::Paint:
                list.item(0)->setText(QStringLiteral("after"));
                changed = true;
                break;
            }
        };

        std::thread poster;
        if (c.postedMeanwhile)
            poster = std::thread([this, count] { Post(count); });
        else
            Post(count);
        const bool allReceived = RunUntilReceived(count);
        if (poster.joinable())
            poster.join();
        onMessage_ = nullptr;

        ASSERT_TRUE(allReceived);
        EXPECT_TRUE(ReceivedInOrder(count));
        if (c.work == ToolkitWork::Paint)
            toolkitAt = paintedAt;
        ASSERT_TRUE(toolkitAt.has_value());
        EXPECT_LE(*toolkitAt, c.bound);
    }
}

// The first message opens a nested loop, as a modal box would, and leaves it once the storm is
// over; a message inside it processes the application's messages itself.
TEST_F(PostedMessageTurnsTest, NestedLoopsAndReentrantProcessingKeepEveryMessageInOrder)
{
    const std::size_t count = 4 * Turn;
    const WPARAM reentrant = Turn + 3;
    std::optional<std::size_t> timerAt;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] { timerAt = received_.size(); });
    QEventLoop nested;
    std::size_t receivedInNestedLoop = 0;
    onMessage_ = [&](WPARAM number) {
        if (number == 0) {
            timer.start();
            QTimer::singleShot(std::chrono::seconds(20), &nested, &QEventLoop::quit);
            nested.exec();
            receivedInNestedLoop = received_.size();
        } else if (number == reentrant) {
            Application->ProcessMessages();
        } else if (number == count - 1) {
            nested.quit();
        }
    };
    Post(count);
    ASSERT_TRUE(RunUntilReceived(count));
    onMessage_ = nullptr;

    EXPECT_TRUE(ReceivedInOrder(count));
    EXPECT_EQ(receivedInNestedLoop, count);
    ASSERT_TRUE(timerAt.has_value());
    EXPECT_LE(*timerAt, 2 * Turn + 1);
}

} // namespace
