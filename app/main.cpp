// The program entry: the application object, the main form, the message loop.
#include "HostAudio.h"
#include "TerminationSignals.h"
#include "Unit1.h"

int main(int argc, char* argv[])
{
    const THostAudio hostAudio;
    TApplication application(argc, argv);
    // From here a request to end the program closes the window; one made since the program's
    // first instruction (TerminationSignalsAtStart.cpp) ends start-up at its first step.
    const TTerminationSignals terminationSignals;
    Application->Initialize();
    Application->SetMainFormOnTaskbar(true);
    TForm1* Form1 = nullptr;
    Application->CreateForm(Form1);
    Application->Run();
    // Leaving here destroys Form1 with the application, leaves COM and makes the leak report.
    return 0;
}
