// Seams of the Win32 stand-in that have no counterpart in the Windows API: how a host (the
// class library, a test) shows message boxes, learns that a thread's queue has work, and which
// mixer driver answers the mixer calls.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <functional>
#include <string_view>

namespace standin {

// Shows a message box; returns the button's id. Runs on the thread that called MessageBoxW and
// must not return before the box is closed.
using MessageBoxHandler =
    std::function<int(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type)>;

// Installs the handler and returns the one it replaces (empty: the default, which writes the
// box to standard error and answers IDOK).
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Called on the posting thread whenever a message is queued for thread `threadId` while its
// queue was empty, so that a host's own event loop can arrange to dispatch it. Empty: none.
void SetQueueWakeHook(DWORD threadId, std::function<void()> hook);

// Number of messages queued for a thread and not yet retrieved.
std::size_t PendingMessageCount(DWORD threadId);

// Blocks handed out by CoTaskMemAlloc and not yet given back with CoTaskMemFree.
std::size_t LiveTaskMemoryBlocks();

// The multimedia mixer behind the mixer calls. Arguments are passed on as the caller gave
// them; the driver answers for every device. Without a driver there is no mixer device.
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
