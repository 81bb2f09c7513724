// The toolkit behind the application object: the QApplication, the pump that brings posted
// Win32 messages into its loop, and the message boxes.
#pragma once

#include "DesktopIdentity.h"
#include "DisplayOpening.h"
#include "PostedMessagePump.h"

#include <standin.h>

#include <QApplication>

#include <string>

namespace vcl::backend {

// Qt is given a command line of the program's name alone: the tool takes no arguments, and Qt
// would act on its own options (-style, -reverse, ...) otherwise.
class ApplicationHost {
public:
    ApplicationHost(int argc, char** argv, PostedMessagePump::Handlers handlers);
    // Puts back the message-box handler that was in place before.
    ~ApplicationHost();
    ApplicationHost(const ApplicationHost&) = delete;
    ApplicationHost& operator=(const ApplicationHost&) = delete;

    // Runs Qt's loop until Quit.
    void Exec();
    void Quit();
    // Posted Win32 messages first, then whatever Qt has pending.
    void ProcessMessages();
    void PumpPostedMessages() { pump_.Pump(); }

private:
    // Qt keeps references to all three for the QApplication's lifetime.
    std::string programName_;
    int qtArgc_ = 1;
    char* qtArgv_[2];
    DisplayOpening displayOpening_; // until qt_ has started
    QApplication qt_;
    DesktopIdentity identity_; // before any window
    PostedMessagePump pump_;
    standin::MessageBoxHandler previousMessageBox_;
};

} // namespace vcl::backend
