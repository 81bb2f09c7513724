// The application as the desktop knows it. A desktop ties a window to the application's launcher
// (its dock icon, its group in the task switcher) by the desktop entry's name: on Wayland the
// window's app_id, which Qt takes from the desktop file name, and on X11 the window's WM_CLASS,
// which the entry names in StartupWMClass. The window also carries the application's icon, the
// one built into the program; launchers and docks take theirs from the desktop entry.
//
// Both come from the program, as a Windows program's icon comes from its resources: the program
// builds into itself the Qt resources ":/application/id" (the id, as UTF-8 text) and
// ":/application/icons/<n>x<n>.rgba" (its icon's images as bare pixels). A program without them
// gets neither.
#pragma once

namespace vcl::backend {

// Made with the QApplication, before any window: the app_id goes out with the window, and so
// does the icon. Its images are bare pixels, cheap to read, so setting it first delays no paint;
// and what Qt takes to convert them is free again before the windows and their contents are
// built, rather than added on top of them (with 256 devices, 68 KB off the peak).
class DesktopIdentity final {
public:
    DesktopIdentity();
    DesktopIdentity(const DesktopIdentity&) = delete;
    DesktopIdentity& operator=(const DesktopIdentity&) = delete;
};

} // namespace vcl::backend
