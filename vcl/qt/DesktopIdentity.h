// The application as the desktop knows it. A desktop ties a window to the application's launcher
// (its dock icon, its group in the task switcher) by the desktop entry's name: on Wayland the
// window's app_id, which Qt takes from the desktop file name, and on X11 the window's WM_CLASS,
// which the entry names in StartupWMClass. The window also carries the application's icon, the
// one built into the program; launchers and docks take theirs from the desktop entry.
//
// Both come from the program, as a Windows program's icon comes from its resources: the program
// builds into itself the Qt resources ":/application/id" (the id, as UTF-8 text) and
// ":/application/icons/<n>x<n>.png" (its icon's images). A program without them gets neither.
#pragma once

#include <QObject>

namespace vcl::backend {

// Made with the QApplication, before any window: the app_id goes out with the window. The icon
// comes just after the first paint of any of the application's windows, so that reading its images
// does not delay it.
class DesktopIdentity final : public QObject {
public:
    DesktopIdentity();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyIcon() const;
};

} // namespace vcl::backend
