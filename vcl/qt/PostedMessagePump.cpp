#include "PostedMessagePump.h"

#include "MessageTurn.h"

#include <standin.h>

#include <mutex>

namespace vcl::backend {

// Shared with the hook, which runs on posting threads and may still be running while the pump
// goes away: the mutex keeps the pump alive for the duration of one wake.
struct PostedMessagePump::WakeState {
    std::mutex mutex;
    PostedMessagePump* pump = nullptr;
    bool scheduled = false;
};

PostedMessagePump::PostedMessagePump(Handlers handlers)
    : threadId_(GetCurrentThreadId()), handlers_(std::move(handlers)),
      wakeState_(std::make_shared<WakeState>())
{
    wakeState_->pump = this;
    standin::SetQueueWakeHook(threadId_, [state = wakeState_] { Wake(*state); });
}

PostedMessagePump::~PostedMessagePump()
{
    standin::SetQueueWakeHook(threadId_, {});
    std::lock_guard lock(wakeState_->mutex);
    wakeState_->pump = nullptr;
}

void PostedMessagePump::Wake(WakeState& state)
{
    std::lock_guard lock(state.mutex);
    if (!state.pump || state.scheduled)
        return;
    state.scheduled = true;
    QMetaObject::invokeMethod(
        state.pump, [pump = state.pump] { pump->Pump(); }, Qt::QueuedConnection);
}

void PostedMessagePump::Pump()
{
    {
        std::lock_guard lock(wakeState_->mutex);
        wakeState_->scheduled = false;
    }
    MessageTurn turn;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Handling this message may open a modal loop; the rest of the queue must not wait
        // for it to close.
        if (standin::PendingMessageCount(threadId_) > 0)
            Wake(*wakeState_);
        Dispatch(message);
        if (!turn.Next())
            return; // the pump woken above goes on after Qt's turn
    }
}

void PostedMessagePump::Dispatch(const MSG& message)
{
    if (message.message == WM_QUIT) {
        handlers_.quit();
        return;
    }
    // An exception must not unwind through Qt's loop: it goes to the application's error box,
    // as the class library's message loop does.
    try {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    } catch (...) {
        handlers_.error();
    }
}

} // namespace vcl::backend
