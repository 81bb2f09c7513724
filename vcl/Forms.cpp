// What forms and the application object do alike in every backend: the form's creation and
// destruction events, the list of forms, and the order of the program's last steps.
#include "Forms.h"

#include "ApplicationHost.h" // the backend's own

TApplication* Application = nullptr;

// ---- TForm ------------------------------------------------------------------------------------

void TForm::Closed()
{
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::AfterConstruction()
{
    if (!onCreate_)
        return;
    try {
        onCreate_(this);
    } catch (...) {
        ShowCurrentExceptionBox();
    }
}

void TForm::BeforeDestruction() noexcept
{
    if (destroyed_)
        return;
    destroyed_ = true;
    if (!onDestroy_)
        return;
    try {
        onDestroy_(this);
    } catch (...) {
        ShowCurrentExceptionBox();
    }
}

// ---- TApplication -----------------------------------------------------------------------------

// The forms go first, then the COM apartment, then the leak report; the toolkit (and on Windows
// the forms' window class) goes with the host, after the forms' windows.
TApplication::~TApplication()
{
    DestroyForms();
    apartment_.reset();
    ReportMemoryLeaks();
    Application = nullptr;
}

void TApplication::Initialize()
{
    if (!apartment_)
        apartment_.emplace();
}

void TApplication::Adopt(TFormPtr<TForm> form)
{
    forms_.push_back(std::move(form));
    if (!mainForm_)
        mainForm_ = forms_.back().get();
}

void TApplication::DestroyForms() noexcept
{
    while (!forms_.empty())
        forms_.pop_back();
    mainForm_ = nullptr;
}

void TApplication::ShowException(const std::exception& error)
{
    ShowAnyException(error);
}

void TApplication::HandleException() noexcept
{
    ShowCurrentExceptionBox();
}

// ---- TMessagePacer ----------------------------------------------------------------------------

bool TMessagePacer::operator()()
{
    if (!Application)
        return true;
    if (--callsUntilClock_ == 0) {
        callsUntilClock_ = CallsPerClockReading;
        if (TClock::now() >= due_) {
            Application->ProcessMessages();
            due_ = TClock::now() + interval_;
        }
    }
    return !Application->Terminated();
}
