/*
 * Puts the class library's list box and memo on top of system child windows. A constructor first
 * has a ControlWidget built on the form's window, which the TControl base then owns, and next
 * creates a strings object that refers to that widget. The strings objects keep no copy of the
 * text: reads and writes go to the window itself, so what the user typed is seen at the next read.
 * Bounds and alignment changes also pass through the form, which lays its controls out again and
 * may override what was asked for.
 */
#include "StdCtrls.h"

#include "FormWindow.h"
#include "TextLines.h"
#include "WindowText.h"

#include <commctrl.h>
#include <oleacc.h>

using vcl::backend::ControlWidget;
using vcl::backend::JoinLines;
using vcl::backend::SplitLines;
using vcl::backend::WindowText;

namespace {

// Without LBS_SORT, added lines stay in the order they were added. LBS_NOINTEGRALHEIGHT keeps the
// height the layout gives; otherwise the list would shrink to a whole number of lines and leave a
// gap below.
constexpr DWORD ListBoxStyle =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
// No scroll bars, the class library's default for a memo; the lines wrap at its width.
constexpr DWORD MemoStyle =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;

// With a count of 3 the valid indexes are 0 to 2; an empty list rejects every index.
void CheckIndex(int index, int count)
{
    if (index < 0 || index >= count)
        throw EArgumentOutOfRangeException();
}

class ListBoxStrings final : public TStrings {
public:
    // Holds a reference only. The widget belongs to the TControl base, which is destroyed after
    // the derived class's members, so it outlives this object.
    explicit ListBoxStrings(const ControlWidget& list) : list_(list) {}

    int Count() const override { return static_cast<int>(list_.Send(LB_GETCOUNT)); }
    UnicodeString Get(int index) const override
    {
        CheckIndex(index, Count());
        const auto length = list_.Send(LB_GETTEXTLEN, static_cast<WPARAM>(index));
        // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT writes, hence the extra
        // character: for "abc" the buffer holds 4, and the resize below cuts it back to the 3
        // copied.
        UnicodeString line(static_cast<std::size_t>(length) + 1, u'\0');
        const auto copied = list_.Send(LB_GETTEXT, static_cast<WPARAM>(index), Text(line.data()));
        line.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
        return line;
    }
    int Add(const UnicodeString& line) override
    {
        const auto index = list_.Send(LB_ADDSTRING, 0, Text(line.c_str()));
        // LB_ERR and LB_ERRSPACE are both negative; any other result is the new line's index.
        if (index < 0)
            throw Exception(u"Unable to add a line to the list");
        return static_cast<int>(index);
    }
    // A list box cannot change a line's text: the line is taken out and put back at its place,
    // and the selection and the scroll position are put back as they were.
    void Put(int index, const UnicodeString& line) override
    {
        CheckIndex(index, Count());
        // With nothing selected this is -1, and sending -1 back below clears the selection again.
        const auto selected = list_.Send(LB_GETCURSEL);
        const auto top = list_.Send(LB_GETTOPINDEX);
        // Painting stays off during the exchange, so the list never shows with the line missing.
        list_.Send(WM_SETREDRAW, FALSE);
        list_.Send(LB_DELETESTRING, static_cast<WPARAM>(index));
        list_.Send(LB_INSERTSTRING, static_cast<WPARAM>(index), Text(line.c_str()));
        list_.Send(LB_SETCURSEL, static_cast<WPARAM>(selected));
        // Must follow LB_SETCURSEL, which may scroll the list to bring the selected line into
        // view.
        list_.Send(LB_SETTOPINDEX, static_cast<WPARAM>(top));
        list_.Send(WM_SETREDRAW, TRUE);
        // Turning redraw on again does not repaint what changed in the meantime, so the whole list
        // is invalidated.
        InvalidateRect(list_.Handle(), nullptr, TRUE);
    }
    void Clear() override { list_.Send(LB_RESETCONTENT); }

private:
    static LPARAM Text(const char16_t* text) { return reinterpret_cast<LPARAM>(text); }

    const ControlWidget& list_;
};

// The lines live in the edit control's text, each ended by CR LF.
class MemoStrings final : public TStrings {
public:
    explicit MemoStrings(const ControlWidget& edit) : edit_(edit) {}

    // Count and Get each read and split the whole text anew, so a loop over n lines does that work
    // for each call.
    int Count() const override { return static_cast<int>(Lines().size()); }
    UnicodeString Get(int index) const override
    {
        const std::vector<UnicodeString> lines = Lines();
        CheckIndex(index, static_cast<int>(lines.size()));
        return lines[static_cast<std::size_t>(index)];
    }
    int Add(const UnicodeString& line) override
    {
        std::vector<UnicodeString> lines = Lines();
        lines.push_back(line);
        // Rewriting the whole text also ends a last line that the user left open: "a" plus a new
        // line "b" becomes "a", CR LF, "b", CR LF.
        SetLines(lines);
        return static_cast<int>(lines.size()) - 1;
    }
    void Put(int index, const UnicodeString& line) override
    {
        std::vector<UnicodeString> lines = Lines();
        CheckIndex(index, static_cast<int>(lines.size()));
        lines[static_cast<std::size_t>(index)] = line;
        SetLines(lines);
    }
    void Clear() override { SetWindowTextW(edit_.Handle(), L""); }

private:
    std::vector<UnicodeString> Lines() const { return SplitLines(WindowText(edit_.Handle())); }
    void SetLines(const std::vector<UnicodeString>& lines)
    {
        // The joined text is a temporary that lives until the call returns.
        SetWindowTextW(edit_.Handle(), AsWide(JoinLines(lines)));
    }

    const ControlWidget& edit_;
};

// Runs before the TControl base is constructed; `form` must not be null and must already have its
// window.
std::unique_ptr<ControlWidget> MakeControlWidget(TForm* form, LPCWSTR className, DWORD style,
                                                 DWORD exStyle, long role)
{
    return std::make_unique<ControlWidget>(form->Window(), className, style, exStyle, role);
}

} // namespace

// ---- TControl ---------------------------------------------------------------------------------

TControl::TControl(TForm* form, std::unique_ptr<ControlWidget> widget)
    : TComponent(form), widget_(std::move(widget))
{
}

// Freeing the widget takes the control off the form's list, unless the form went first and
// detached it.
TControl::~TControl() = default;

int TControl::Left() const
{
    // Once the form has gone the widget reports an empty rectangle, so position and size read as
    // 0.
    return widget_->Bounds().left;
}

int TControl::Top() const
{
    return widget_->Bounds().top;
}

int TControl::Width() const
{
    const RECT bounds = widget_->Bounds();
    return bounds.right - bounds.left;
}

int TControl::Height() const
{
    const RECT bounds = widget_->Bounds();
    return bounds.bottom - bounds.top;
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    widget_->SetBounds(left, top, width, height);
    // In a client area 400 wide, a first alTop control given (10, 10, 100, 30) ends up at (0, 0,
    // 400, 30): only its height is kept. Needs the form to be there still.
    widget_->Form().AlignControls();
}

void TControl::SetAlign(TAlign align)
{
    align_ = align;
    // The layout reads the form's own record of the alignment, not align_, so both must be set.
    widget_->Form().SetAlign(*widget_, align);
}

void TControl::SetFont(const TFont& font)
{
    // From here on the control no longer follows changes of the form's font.
    widget_->SetOwnFont(font);
}

void TControl::SetAccessibleName(UnicodeString name)
{
    // The widget is told first, because the move below empties `name`.
    widget_->Accessible().SetName(name);
    accessibleName_ = std::move(name);
}

void TControl::SetAccessibleDescription(UnicodeString description)
{
    widget_->Accessible().SetDescription(description);
    accessibleDescription_ = std::move(description);
}

// ---- TListBox ---------------------------------------------------------------------------------

TListBox::TListBox(TForm* form)
    : TControl(form, MakeControlWidget(form, WC_LISTBOXW, ListBoxStyle, 0, ROLE_SYSTEM_LIST)),
      items_(std::make_unique<ListBoxStrings>(Widget()))
{
}

TListBox::~TListBox() = default;

int TListBox::ItemIndex() const
{
    // LB_ERR is -1, which is also the class library's value for no selection.
    return static_cast<int>(Widget().Send(LB_GETCURSEL));
}

// -1 takes the selection away.
void TListBox::SetItemIndex(int index)
{
    if (index != -1)
        CheckIndex(index, items_->Count());
    Widget().Send(LB_SETCURSEL, static_cast<WPARAM>(index));
}

// ---- TMemo ------------------------------------------------------------------------------------

// No limit on the text beyond the system's own.
TMemo::TMemo(TForm* form)
    : TControl(form,
               MakeControlWidget(form, WC_EDITW, MemoStyle, WS_EX_CLIENTEDGE, ROLE_SYSTEM_TEXT)),
      lines_(std::make_unique<MemoStrings>(Widget()))
{
    // Without this the user could type no further than the edit control's default limit of 32,767
    // characters.
    Widget().Send(EM_SETLIMITTEXT, 0);
}

TMemo::~TMemo() = default;
