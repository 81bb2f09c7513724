/*
 * Builds a form's window around its controls. A ControlWidget parents its widget to the form and
 * enters it in the slot list; a resize or a new alignment then runs AlignControls over that list.
 * Slots hold guarded pointers, so a widget that has been deleted leaves a null slot, which the
 * layout skips.
 */
#include "FormWindow.h"

#include "QtText.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cstdlib>

namespace vcl::backend {

QFont ToQFont(const TFont& font)
{
    QFont result(ToQString(font.Name));
    // Where the face is missing, fall back to the nearest sans-serif one.
    result.setStyleHint(QFont::SansSerif);
    // The sign is dropped, so -13 gives 13 pixels; 0 keeps Qt's default size.
    if (font.Height != 0)
        result.setPixelSize(std::abs(font.Height));
    return result;
}

QAccessibleInterface* FormAccessibility(const QString&, QObject* object)
{
    if (auto* form = dynamic_cast<FormWindow*>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

FormWindow::FormWindow(std::function<void()> closed) : closed_(std::move(closed)) {}

void FormWindow::AddControl(QWidget* control)
{
    controls_.push_back({control, TAlign::alNone});
    control->show();
}

void FormWindow::SetAlign(QWidget* control, TAlign align)
{
    for (Slot& slot : controls_)
        if (slot.widget == control)
            slot.align = align;
    AlignControls();
}

void FormWindow::AlignControls()
{
    QRect rest = rect();
    for (const Slot& slot : controls_) {
        if (!slot.widget || slot.align != TAlign::alTop)
            continue;
        const int height = slot.widget->height();
        slot.widget->setGeometry(rest.left(), rest.top(), rest.width(), height);
        // In a 300 by 200 window, a top control 40 high leaves a rest from y 40, 160 high.
        rest.setTop(rest.top() + height);
    }
    // Top controls may use up more than the window's height; the client area is then 0 high, not
    // negative.
    const QRect client(rest.topLeft(), QSize(rest.width(), std::max(0, rest.height())));
    for (const Slot& slot : controls_)
        if (slot.widget && slot.align == TAlign::alClient)
            slot.widget->setGeometry(client);
}

void FormWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AlignControls();
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        closed_();
}

ControlWidget::ControlWidget(FormWindow& form, QWidget* widget) : form_(form), widget_(widget)
{
    // setParent hides the widget, so AddControl, which shows it, has to follow.
    widget->setParent(&form);
    form.AddControl(widget);
}

ControlWidget::~ControlWidget()
{
    delete widget_.data();
}

} // namespace vcl::backend
