#include "ApplicationHost.h"

#include "FormWindow.h"
#include "QtMessageBox.h"

#include <QAccessible>

namespace vcl::backend {

ApplicationHost::ApplicationHost(int argc, char** argv, PostedMessagePump::Handlers handlers)
    : programName_(argc > 0 && argv[0] ? argv[0] : ""), qtArgv_{programName_.data(), nullptr},
      displayOpening_(programName_), qt_(qtArgc_, qtArgv_), pump_(std::move(handlers)),
      previousMessageBox_(standin::SetMessageBoxHandler(&ShowQtMessageBox))
{
    displayOpening_.Opened();
    // The main form's closing ends the loop, not the last window: an error box closed before
    // the main form is shown must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QAccessible::installFactory(&FormAccessibility);
}

ApplicationHost::~ApplicationHost()
{
    QAccessible::removeFactory(&FormAccessibility);
    standin::SetMessageBoxHandler(std::move(previousMessageBox_));
}

void ApplicationHost::Exec()
{
    QApplication::exec();
}

void ApplicationHost::Quit()
{
    QCoreApplication::exit(0);
}

void ApplicationHost::ProcessMessages()
{
    pump_.Pump();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace vcl::backend
