// Seams that the Windows API does not offer and tests or a host need: how message boxes are
// shown, how a host's own event loop learns that a thread's queue has work, which mixer driver
// answers the mixer calls, and how many task-memory blocks are live. The Linux stand-in
// implements all of them; on Windows, win32/seams/windows implements those the core's tests use
// (message boxes, mixer driver, task memory) for the test executables only.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace standin {

// Shows a message box; returns the button's id. Runs on the thread that called MessageBoxW and
// must not return before the box is closed.
using MessageBoxHandler = std::function<int(HWND owner, std::u16string_view text,
                                            std::u16string_view caption, UINT type)>;

// Installs the handler and returns the one it replaces (empty: the default, which on Linux
// writes the box to standard error and answers IDOK, and on Windows shows the real box).
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

#ifndef _WIN32
// A Windows host waits on its real message queue; only a host of the stand-in's queues needs
// these two.

// Called on the posting thread whenever a message is queued for thread `threadId` while its
// queue was empty, so that a host's own event loop can arrange to dispatch it. Empty: none.
void SetQueueWakeHook(DWORD threadId, std::function<void()> hook);

// Number of messages queued for a thread and not yet retrieved.
std::size_t PendingMessageCount(DWORD threadId);
#endif

// Blocks handed out by the task allocator (CoTaskMemAlloc) and not yet given back, whoever
// frees them (CoTaskMemFree, PropVariantClear). On Windows only blocks allocated after the
// first call are counted, so a test takes its starting count before it begins.
std::size_t LiveTaskMemoryBlocks();

// The multimedia mixer behind the mixer calls. Arguments are passed on as the caller gave
// them; the driver answers for every device. Without a driver there is no mixer device on
// Linux; on Windows the system's mixer answers.
class MixerDriver {
public:
    virtual ~MixerDriver() = default;
    virtual UINT GetNumDevs() = 0;
    virtual MMRESULT Open(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                          DWORD flags) = 0;
    virtual MMRESULT Close(HMIXER mixer) = 0;
    virtual MMRESULT GetLineInfo(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags) = 0;
    virtual MMRESULT GetLineControls(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls,
                                     DWORD flags) = 0;
    virtual MMRESULT GetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details,
                                       DWORD flags) = 0;
};

// Installs the driver (not owned; nullptr removes it) and returns the one it replaces.
MixerDriver* SetMixerDriver(MixerDriver* driver);

} // namespace standin
