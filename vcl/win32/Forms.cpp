#include "Forms.h"

#include "ApplicationHost.h"
#include "FormWindow.h"
#include "WindowText.h"

using vcl::backend::ApplicationHost;
using vcl::backend::FormWindow;
using vcl::backend::WindowText;

namespace {

RECT WindowBounds(HWND window)
{
    RECT bounds{};
    GetWindowRect(window, &bounds);
    return bounds;
}

RECT ClientBounds(HWND window)
{
    RECT bounds{};
    GetClientRect(window, &bounds);
    return bounds;
}

// The outer size that gives the window this client area with its present frame.
SIZE OuterSize(HWND window, int clientWidth, int clientHeight)
{
    RECT bounds{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&bounds, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
    return SIZE{bounds.right - bounds.left, bounds.bottom - bounds.top};
}

} // namespace

// ---- TForm ------------------------------------------------------------------------------------

TForm::TForm(TComponent* owner)
    : TComponent(owner), window_(std::make_unique<FormWindow>([this] { Closed(); }, TFont{}))
{
}

// The form's window takes its controls' windows with it; the controls, freed afterwards as
// owned components, find theirs gone.
TForm::~TForm() = default;

UnicodeString TForm::Caption() const
{
    return WindowText(window_->Handle());
}

void TForm::SetCaption(const UnicodeString& caption)
{
    SetWindowTextW(window_->Handle(), AsWide(caption));
}

int TForm::Left() const
{
    return WindowBounds(window_->Handle()).left;
}

int TForm::Top() const
{
    return WindowBounds(window_->Handle()).top;
}

void TForm::SetPosition(int left, int top)
{
    SetWindowPos(window_->Handle(), nullptr, left, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int TForm::ClientWidth() const
{
    return ClientBounds(window_->Handle()).right;
}

int TForm::ClientHeight() const
{
    return ClientBounds(window_->Handle()).bottom;
}

void TForm::SetClientSize(int width, int height)
{
    const SIZE outer = OuterSize(window_->Handle(), width, height);
    SetWindowPos(window_->Handle(), nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    window_->AlignControls();
}

void TForm::SetFont(const TFont& font)
{
    window_->SetFont(font);
    font_ = font;
}

bool TForm::Visible() const
{
    return IsWindowVisible(window_->Handle()) != FALSE;
}

void TForm::Show()
{
    ShowWindow(window_->Handle(), SW_SHOWNORMAL);
    UpdateWindow(window_->Handle());
}

void TForm::Close()
{
    SendMessageW(window_->Handle(), WM_CLOSE, 0, 0);
}

// ---- TApplication -----------------------------------------------------------------------------

// The arguments are the toolkit's business elsewhere; Windows keeps the command line itself.
TApplication::TApplication(int&, char**)
{
    if (Application)
        throw Exception(u"An application object exists already");
    host_ = std::make_unique<ApplicationHost>([this] { HandleException(); });
    Application = this;
}

// The loop takes the quit message out of the queue, so that no box shown during shut-down
// (an error from OnDestroy, the leak report) finds it and closes at once.
void TApplication::Run()
{
    if (terminated_)
        return;
    if (mainForm_)
        mainForm_->Show();
    while (host_->HandleMessage()) {
    }
    terminated_ = true;
}

void TApplication::ProcessMessages()
{
    if (!host_->ProcessMessages())
        terminated_ = true;
}

void TApplication::Terminate()
{
    terminated_ = true;
    host_->Quit();
}
