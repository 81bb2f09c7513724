/*
 * Forwards a form's properties to its FormWindow and runs the application on an ApplicationHost.
 * Caption, position, size and visibility are read back from the window, so no second copy can
 * disagree with it, while the font is also kept as a TFont. Run shows the main form, pumps the
 * messages already posted and stays in the host's loop until Terminate has been called.
 */
#include "Forms.h"

#include "ApplicationHost.h"
#include "FormWindow.h"
#include "QtText.h"

using vcl::backend::ApplicationHost;
using vcl::backend::FormWindow;
using vcl::backend::FromQString;
using vcl::backend::PostedMessagePump;
using vcl::backend::ToQString;

// ---- TForm ------------------------------------------------------------------------------------

TForm::TForm(TComponent* owner)
    : TComponent(owner), window_(std::make_unique<FormWindow>([this] { Closed(); }))
{
    // Puts the initial font on the window, so that it matches font_ before the first SetFont.
    window_->setFont(vcl::backend::ToQFont(font_));
}

// The window takes its child widgets with it; the controls, freed afterwards as owned
// components, find theirs gone.
TForm::~TForm() = default;

UnicodeString TForm::Caption() const
{
    return FromQString(window_->windowTitle());
}

void TForm::SetCaption(const UnicodeString& caption)
{
    window_->setWindowTitle(ToQString(caption));
}

int TForm::Left() const
{
    return window_->x();
}

int TForm::Top() const
{
    return window_->y();
}

void TForm::SetPosition(int left, int top)
{
    window_->move(left, top);
}

int TForm::ClientWidth() const
{
    return window_->width();
}

int TForm::ClientHeight() const
{
    return window_->height();
}

void TForm::SetClientSize(int width, int height)
{
    window_->resize(width, height);
    // A hidden window gets its resize event only when shown; the layout must hold before.
    window_->AlignControls();
}

void TForm::SetFont(const TFont& font)
{
    font_ = font;
    window_->setFont(vcl::backend::ToQFont(font));
}

bool TForm::Visible() const
{
    return window_->isVisible();
}

void TForm::Show()
{
    window_->show();
}

void TForm::Close()
{
    window_->close();
}

// ---- TApplication -----------------------------------------------------------------------------

TApplication::TApplication(int& argc, char** argv)
{
    // Checked before the host is built, so a second object fails without making one. Application
    // is set last and stays null if the host's constructor throws.
    if (Application)
        throw Exception(u"An application object exists already");
    host_ = std::make_unique<ApplicationHost>(
        argc, argv,
        PostedMessagePump::Handlers{[this] { Terminate(); }, [this] { HandleException(); }});
    Application = this;
}

void TApplication::Run()
{
    // Terminate may come before Run; then no form is shown.
    if (terminated_)
        return;
    if (mainForm_)
        mainForm_->Show();
    host_->PumpPostedMessages();
    // The flag decides, not Exec's return: a loop that ends without Terminate is entered again.
    while (!terminated_)
        host_->Exec();
}

void TApplication::ProcessMessages()
{
    host_->ProcessMessages();
}

void TApplication::Terminate()
{
    // Set before Quit, so the flag already holds when Exec returns to Run.
    terminated_ = true;
    host_->Quit();
}
