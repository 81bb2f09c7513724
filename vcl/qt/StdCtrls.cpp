/*
 * Implements the list box and the memo on top of Qt widgets. Each constructor makes its widget,
 * hands it to the form window through MakeControlWidget and then wraps it in a TStrings adapter,
 * which keeps no lines of its own but works on the widget directly. Changes of bounds or alignment
 * go through the form window, since one control's size can move the others.
 */
#include "StdCtrls.h"

#include "FormWindow.h"
#include "QtText.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using vcl::backend::ControlWidget;
using vcl::backend::FromQString;
using vcl::backend::ToQFont;
using vcl::backend::ToQString;

namespace {

// Accepts 0 to count - 1, so an empty list refuses every index. It has to run before the widget is
// asked: QListWidget::item returns null for a row out of range, and the callers dereference it.
void CheckIndex(int index, int count)
{
    if (index < 0 || index >= count)
        throw EArgumentOutOfRangeException();
}

std::unique_ptr<ControlWidget> MakeControlWidget(TForm* form, std::unique_ptr<QWidget> widget)
{
    // The control starts with the font that the form has at this moment.
    widget->setFont(ToQFont(form->Font()));
    // The unique_ptr lets go only after the ControlWidget is built, so an exception before that
    // still frees the widget.
    auto control = std::make_unique<ControlWidget>(form->Window(), widget.get());
    widget.release(); // the form window is its parent now
    return control;
}

// Holds a reference to the list widget, so its methods may be called only while that widget
// exists.
class ListBoxStrings final : public TStrings {
public:
    explicit ListBoxStrings(QListWidget& list) : list_(list) {}

    int Count() const override { return list_.count(); }
    UnicodeString Get(int index) const override
    {
        CheckIndex(index, Count());
        return FromQString(list_.item(index)->text());
    }
    int Add(const UnicodeString& line) override
    {
        list_.addItem(ToQString(line));
        // With sorting off the new item is the last: added to three items, it gets index 3.
        return Count() - 1;
    }
    // Changing the item's text leaves its row and its selection as they were.
    void Put(int index, const UnicodeString& line) override
    {
        CheckIndex(index, Count());
        list_.item(index)->setText(ToQString(line));
    }
    void Clear() override { list_.clear(); }

private:
    QListWidget& list_;
};

// One line per text block; an empty document has no line at all.
class MemoStrings final : public TStrings {
public:
    explicit MemoStrings(QPlainTextEdit& edit) : edit_(edit) {}

    int Count() const override
    {
        const QTextDocument& document = *edit_.document();
        // Qt keeps one block even in an empty document, so blockCount alone would report one line
        // where there is none.
        return document.isEmpty() ? 0 : document.blockCount();
    }
    UnicodeString Get(int index) const override
    {
        CheckIndex(index, Count());
        return FromQString(edit_.document()->findBlockByNumber(index).text());
    }
    int Add(const UnicodeString& line) override
    {
        if (Count() == 0)
            edit_.setPlainText(ToQString(line));
        else
            edit_.appendPlainText(ToQString(line));
        return Count() - 1;
    }
    void Put(int index, const UnicodeString& line) override
    {
        CheckIndex(index, Count());
        // The cursor starts at the beginning of the block and selects to its end, without the
        // break that follows. Inserting replaces just that selection, so the neighbouring lines
        // stay separate.
        QTextCursor cursor(edit_.document()->findBlockByNumber(index));
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(ToQString(line));
    }
    void Clear() override { edit_.clear(); }

private:
    QPlainTextEdit& edit_;
};

QListWidget& ListWidget(const ControlWidget& widget)
{
    // The cast is unchecked: it holds only for a ControlWidget made around a QListWidget, as
    // TListBox's constructor does.
    return static_cast<QListWidget&>(widget.Widget());
}

QPlainTextEdit& TextEdit(const ControlWidget& widget)
{
    return static_cast<QPlainTextEdit&>(widget.Widget());
}

} // namespace

// ---- TControl ---------------------------------------------------------------------------------

TControl::TControl(TForm* form, std::unique_ptr<ControlWidget> widget)
    : TComponent(form), widget_(std::move(widget))
{
}

TControl::~TControl() = default;

int TControl::Left() const
{
    return widget_->Widget().x();
}

int TControl::Top() const
{
    return widget_->Widget().y();
}

int TControl::Width() const
{
    return widget_->Widget().width();
}

int TControl::Height() const
{
    return widget_->Widget().height();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    widget_->Widget().setGeometry(left, top, width, height);
    // Alignment overrides the bounds just set. If the first alTop control in a form 300 wide is
    // given 5, 5, 50, 30, it ends at 0, 0, 300, 30: only the height survives, and the controls
    // below move to suit. An unaligned control keeps its bounds.
    widget_->Form().AlignControls();
}

void TControl::SetAlign(TAlign align)
{
    align_ = align;
    widget_->Form().SetAlign(&widget_->Widget(), align);
}

void TControl::SetFont(const TFont& font)
{
    widget_->Widget().setFont(ToQFont(font));
}

void TControl::SetAccessibleName(UnicodeString name)
{
    // The conversion reads the name, so it must come before the move below.
    widget_->Widget().setAccessibleName(ToQString(name));
    accessibleName_ = std::move(name);
}

void TControl::SetAccessibleDescription(UnicodeString description)
{
    widget_->Widget().setAccessibleDescription(ToQString(description));
    accessibleDescription_ = std::move(description);
}

// ---- TListBox ---------------------------------------------------------------------------------

TListBox::TListBox(TForm* form)
    : TControl(form, MakeControlWidget(form, std::make_unique<QListWidget>()))
{
    QListWidget& list = ListWidget(Widget());
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    // Sorting would put new items elsewhere than at the end, and the index that Add returns would
    // be wrong.
    list.setSortingEnabled(false);
    items_ = std::make_unique<ListBoxStrings>(list);
}

TListBox::~TListBox() = default;

int TListBox::ItemIndex() const
{
    const QListWidget& list = ListWidget(Widget());
    const QListWidgetItem* current = list.currentItem();
    // Qt's current item need not be selected; one that is current but not selected counts as no
    // selection, -1.
    return current && current->isSelected() ? list.row(current) : -1;
}

void TListBox::SetItemIndex(int index)
{
    QListWidget& list = ListWidget(Widget());
    if (index == -1) {
        // Qt tracks the selection and the current item separately, so both are cleared.
        list.clearSelection();
        list.setCurrentItem(nullptr);
        return;
    }
    // Only -1 means no selection; -2 throws, as does an index equal to the count.
    CheckIndex(index, list.count());
    list.setCurrentRow(index);
}

// ---- TMemo ------------------------------------------------------------------------------------

// The class library's defaults: Tab moves on to the next control rather than into the text, no
// scroll bars, the lines wrap at the memo's width.
TMemo::TMemo(TForm* form)
    : TControl(form, MakeControlWidget(form, std::make_unique<QPlainTextEdit>()))
{
    QPlainTextEdit& edit = TextEdit(Widget());
    edit.setTabChangesFocus(true);
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    lines_ = std::make_unique<MemoStrings>(edit);
}

TMemo::~TMemo() = default;
