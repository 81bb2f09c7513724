// Every thread's message queue, made when the thread first uses windows or messages and closed
// when it ends, and the hooks through which a host learns that a queue has work.
#pragma once

#include "message_queue.h"

#include <functional>
#include <memory>

namespace standin::internal {

std::shared_ptr<MessageQueue> CurrentQueue();
// Null for a thread that has no queue (never used messages, or has ended).
std::shared_ptr<MessageQueue> FindQueue(DWORD threadId);

void SetWakeHook(DWORD threadId, std::function<void()> hook);
// Runs the thread's wake hook, if it has one, on the calling thread and outside every lock.
void WakeThread(DWORD threadId);

} // namespace standin::internal
