// The class library's forms and its application object. Backend-neutral: what draws the window
// and runs the event loop lives behind the two opaque backend types (vcl/qt on Linux, vcl/win32
// on Windows).
#pragma once

#include "Classes.h"
#include "ComObj.h"
#include "System.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vcl::backend {
class FormWindow;      // the top-level window behind a form
class ApplicationHost; // the toolkit behind the application object
} // namespace vcl::backend

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A font as a form description gives it. A negative height is the character height in pixels
// (the Windows convention: -11 is 8 points at 96 dpi).
struct TFont {
    UnicodeString Name = u"Tahoma";
    int Height = -11;
};

// A top-level window. OnCreate runs once construction is complete and OnDestroy while the form
// is still whole, so forms are created by TApplication::CreateForm or MakeForm and freed through
// TFormDeleter, never with a bare delete.
class TForm : public TComponent {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    UnicodeString Caption() const;
    void SetCaption(const UnicodeString& caption);
    int Left() const;
    int Top() const;
    void SetPosition(int left, int top);
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientSize(int width, int height);
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);

    bool Visible() const;
    void Show();
    // Closes the window as the user would; closing the main form ends the application's loop.
    void Close();

    void SetOnCreate(TNotifyEvent handler) { onCreate_ = std::move(handler); }
    void SetOnDestroy(TNotifyEvent handler) { onDestroy_ = std::move(handler); }

    // Runs OnCreate. An exception from it ends the handler there and goes to the application's
    // error box; the form stays usable.
    void AfterConstruction();
    // Runs OnDestroy, once; an exception from it goes to the application's error box.
    void BeforeDestruction() noexcept;

    vcl::backend::FormWindow& Window() const { return *window_; }

private:
    void Closed();

    std::unique_ptr<vcl::backend::FormWindow> window_;
    TFont font_;
    TNotifyEvent onCreate_;
    TNotifyEvent onDestroy_;
    bool destroyed_ = false;
};

// Frees a form the class library's way: OnDestroy first, then the destructor.
struct TFormDeleter {
    void operator()(TForm* form) const noexcept
    {
        form->BeforeDestruction();
        delete form;
    }
};

template <class TFormClass> using TFormPtr = std::unique_ptr<TFormClass, TFormDeleter>;

// Constructs a form without owner and runs its OnCreate.
template <class TFormClass> TFormPtr<TFormClass> MakeForm()
{
    TFormPtr<TFormClass> form(new TFormClass(nullptr));
    form->AfterConstruction();
    return form;
}

// The application object: the toolkit, the main thread's COM apartment, the forms and the
// message loop. There is one per program, reachable through Application while it exists.
//
// Not a TObject: it outlives the leak report that it makes as the program's last step.
class TApplication {
public:
    // The program takes no arguments: only its name, argv[0], is passed on to the toolkit.
    TApplication(int& argc, char** argv);
    // In this order: destroys the forms (their OnDestroy runs), leaves the COM apartment if
    // Initialize entered it, makes the leak report, and shuts the toolkit down.
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Enters the main thread's single-threaded COM apartment; whether that succeeded is kept
    // for the end.
    void Initialize();
    bool ComInitialized() const { return apartment_ && SUCCEEDED(apartment_->Result()); }

    // Kept for the class library's interface: in both backends every top-level window has a
    // task-bar button of its own.
    bool MainFormOnTaskbar() const { return mainFormOnTaskbar_; }
    void SetMainFormOnTaskbar(bool on) { mainFormOnTaskbar_ = on; }

    // Creates a form owned by the application and runs its OnCreate; the first one created is
    // the main form. `reference` is set before OnCreate runs.
    template <class TFormClass> void CreateForm(TFormClass*& reference)
    {
        TFormPtr<TFormClass> form(new TFormClass(nullptr));
        reference = form.get();
        Adopt(TFormPtr<TForm>(form.release()));
        reference->AfterConstruction();
    }

    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and dispatches messages until it is closed or Terminate is called.
    void Run();
    // Dispatches the messages pending now, posted Win32 messages included; of a storm of posted
    // messages a turn's worth, after which the window's paint and input go first.
    void ProcessMessages();
    // Ends the message loop; Run returns as soon as control is back in it.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // The run time's error box (ShowExceptionBox); an exception that is not the run time's
    // shows its what() text.
    void ShowException(const std::exception& error);
    // The same box for the exception being handled, whatever its type; call it in a catch
    // block.
    void HandleException() noexcept;
    // The executable's file name without folder and extension.
    UnicodeString Title() const { return ApplicationTitle(); }

private:
    void Adopt(TFormPtr<TForm> form);
    void DestroyForms() noexcept;

    std::unique_ptr<vcl::backend::ApplicationHost> host_;
    std::optional<TComApartment> apartment_;
    std::vector<TFormPtr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    bool mainFormOnTaskbar_ = false;
    bool terminated_ = false;
};

// The program's application object while it exists, else nullptr.
extern TApplication* Application;

// Keeps the application answering during long work on the main thread that calls it after every
// small step: the application's pending messages are processed at the first call and then once
// `interval` has passed since they last were, so that a step costs next to nothing while nothing
// is due, and a message waits at most about `interval`. The clock is read only every few calls.
class TMessagePacer {
public:
    explicit TMessagePacer(std::chrono::microseconds interval = std::chrono::milliseconds(2))
        : interval_(interval)
    {
    }

    // False once the application is terminating, for the work to stop; true without an
    // application.
    bool operator()();

private:
    using TClock = std::chrono::steady_clock;
    static constexpr int CallsPerClockReading = 16;

    std::chrono::microseconds interval_;
    TClock::time_point due_{};
    int callsUntilClock_ = 1;
};
