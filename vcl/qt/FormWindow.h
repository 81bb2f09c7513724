// The top-level widget behind a form, and the widget behind each of its controls.
#pragma once

#include "Forms.h"
#include "StdCtrls.h"

#include <QAccessible>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace vcl::backend {

QFont ToQFont(const TFont& font);

// Qt's accessibility factory for form windows: a screen reader is told that a form is a window
// (a frame), named by its caption, where a plain widget would count as a filler.
QAccessibleInterface* FormAccessibility(const QString& className, QObject* object);

// Lays its controls out as the class library aligns them: alTop controls, in creation order,
// keep their height and stack along the top at full width; alClient controls fill the rest.
class FormWindow : public QWidget {
public:
    // `closed` runs after the window has been closed.
    explicit FormWindow(std::function<void()> closed);

    void AddControl(QWidget* control);
    void SetAlign(QWidget* control, TAlign align);
    void AlignControls();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Slot {
        QPointer<QWidget> widget;
        TAlign align;
    };

    std::function<void()> closed_;
    std::vector<Slot> controls_;
};

// A control's widget. The form window owns it as a child and deletes it with itself; the
// control deletes it only when it goes first.
class ControlWidget {
public:
    ControlWidget(FormWindow& form, QWidget* widget);
    ~ControlWidget();
    ControlWidget(const ControlWidget&) = delete;
    ControlWidget& operator=(const ControlWidget&) = delete;

    QWidget& Widget() const { return *widget_; }
    FormWindow& Form() const { return form_; }

private:
    FormWindow& form_;
    QPointer<QWidget> widget_;
};

} // namespace vcl::backend
