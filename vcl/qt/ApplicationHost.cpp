#include "ApplicationHost.h"

#include "QtMessageBox.h"

namespace vcl::backend {

ApplicationHost::ApplicationHost(int& argc, char** argv, PostedMessagePump::Handlers handlers)
    : qt_(argc, argv), pump_(std::move(handlers)),
      previousMessageBox_(standin::SetMessageBoxHandler(&ShowQtMessageBox))
{
    // The main form's closing ends the loop, not the last window: an error box closed before
    // the main form is shown must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
}

ApplicationHost::~ApplicationHost()
{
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
