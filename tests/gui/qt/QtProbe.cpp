// The toolkit probe on Qt: key events through QApplication, Qt's focus and its accessibility
// interfaces, which AT-SPI passes on to screen readers.
#include "ToolkitProbe.h"

#include "FormWindow.h"
#include "QtText.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

namespace probe {

namespace {

// Puts a form's control in focus, types keys at it and reads its state back from Qt. Focus goes
// before Press, because Press names no control and sends to whichever widget QApplication reports
// as focused. The queries reach the control's QWidget through WidgetOf and keep nothing between
// calls.
QWidget& WidgetOf(const TControl& control)
{
    return control.Widget().Widget();
}

// As the platform delivers a key: pressed and released, with the text it types.
void SendKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    // sendEvent delivers before it returns and takes no ownership, so the event can live on the
    // stack. The release goes to the same target even if the press moved the focus.
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

} // namespace

void Focus(TForm& form, TControl& control)
{
    form.Show();
    QWidget& window = form.Window();
    window.activateWindow();
    Application->ProcessMessages();
    // Activation is processed first, since hasFocus holds only in the active window.
    WidgetOf(control).setFocus(Qt::OtherFocusReason);
    Application->ProcessMessages();
}

bool HasFocus(const TControl& control)
{
    return WidgetOf(control).hasFocus();
}

void Press(TKey key)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        return;
    switch (key) {
    case TKey::Tab:
        SendKey(target, Qt::Key_Tab, Qt::NoModifier, "\t");
        break;
    case TKey::ShiftTab:
        // Qt reports Shift+Tab as a key of its own, with Shift still set.
        SendKey(target, Qt::Key_Backtab, Qt::ShiftModifier, "\t");
        break;
    case TKey::Up:
        SendKey(target, Qt::Key_Up, Qt::NoModifier, {});
        break;
    case TKey::Down:
        SendKey(target, Qt::Key_Down, Qt::NoModifier, {});
        break;
    }
    Application->ProcessMessages();
}

TScrollBars ScrollBarsOf(const TControl& control)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(&WidgetOf(control));
    if (!area)
        return {false, false};
    // isVisible also needs every ancestor shown, so both are false until the form is.
    return {area->verticalScrollBar()->isVisible(), area->horizontalScrollBar()->isVisible()};
}

TFont FontOf(const TControl& control)
{
    const QFont font = WidgetOf(control).font();
    // Pixel sizes become negative heights: 13 gives -13.
    return TFont{vcl::backend::FromQString(font.family()), -font.pixelSize()};
}

TAccessible AccessibleOf(const TControl& control)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&WidgetOf(control));
    if (!accessible)
        return {u"", u"", TRole::Other};
    TRole role = TRole::Other;
    if (accessible->role() == QAccessible::List)
        role = TRole::List;
    else if (accessible->role() == QAccessible::EditableText)
        role = TRole::Text;
    return {vcl::backend::FromQString(accessible->text(QAccessible::Name)),
            vcl::backend::FromQString(accessible->text(QAccessible::Description)), role};
}

} // namespace probe
