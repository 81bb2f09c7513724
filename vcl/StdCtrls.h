// The standard controls that sit on a form: list box and memo, with the string lists through
// which their lines are read and written. Backend-neutral; the widgets live in vcl/qt and
// vcl/win32.
#pragma once

#include "Forms.h"

#include <memory>

namespace vcl::backend {
class ControlWidget; // the widget behind a control
} // namespace vcl::backend

// How a control follows its form's client area: alTop keeps its height and spans the width
// along the top, alClient fills what the aligned controls before it leave.
enum class TAlign { alNone, alTop, alClient };

// A list of lines shown by a control. Indexes run from 0 to Count() - 1; any other index is
// refused with EArgumentOutOfRangeException.
class TStrings {
public:
    virtual ~TStrings() = default;
    virtual int Count() const = 0;
    virtual UnicodeString Get(int index) const = 0;
    // Appends a line and gives its index.
    virtual int Add(const UnicodeString& line) = 0;
    // Replaces line `index` in place.
    virtual void Put(int index, const UnicodeString& line) = 0;
    virtual void Clear() = 0;

    UnicodeString operator[](int index) const { return Get(index); }
};

// A visual control on a form; the form is both its owner and its parent.
class TControl : public TComponent {
public:
    ~TControl() override;

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);
    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);
    void SetFont(const TFont& font);

    // What a screen reader says of the control: its accessible name (a few words for what the
    // control holds) and a longer description. Both are apart from the component's name, which
    // is the program's and tells a listener nothing; a control given none of its own gets what
    // the platform gives a control without a name.
    const UnicodeString& AccessibleName() const { return accessibleName_; }
    void SetAccessibleName(UnicodeString name);
    const UnicodeString& AccessibleDescription() const { return accessibleDescription_; }
    void SetAccessibleDescription(UnicodeString description);

    // The toolkit's widget behind the control, for the backend and its tests.
    vcl::backend::ControlWidget& Widget() const { return *widget_; }

protected:
    TControl(TForm* form, std::unique_ptr<vcl::backend::ControlWidget> widget);

private:
    std::unique_ptr<vcl::backend::ControlWidget> widget_;
    TAlign align_ = TAlign::alNone;
    UnicodeString accessibleName_;
    UnicodeString accessibleDescription_;
};

// An unsorted single-selection list: a line stays where it was added.
class TListBox : public TControl {
public:
    explicit TListBox(TForm* form);
    ~TListBox() override;

    // Replacing a line keeps its position and the list's selection.
    TStrings& Items() const { return *items_; }
    // The selected line, -1 when none is.
    int ItemIndex() const;
    void SetItemIndex(int index);

private:
    std::unique_ptr<TStrings> items_;
};

// A multi-line text box that the user can edit.
class TMemo : public TControl {
public:
    explicit TMemo(TForm* form);
    ~TMemo() override;

    TStrings& Lines() const { return *lines_; }

private:
    std::unique_ptr<TStrings> lines_;
};
