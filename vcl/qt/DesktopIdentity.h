// The application as the desktop knows it. A desktop ties a window to the application's launcher
// (its dock icon, its group in the task switcher) by the desktop entry's name: on Wayland the
// window's app_id, which Qt takes from the desktop file name, and on X11 the window's WM_CLASS,
// which the entry names in StartupWMClass. The window also carries the application's icon: the
// icon theme's, by the application's id, so that a theme can draw it its own way, else the one
// built into the program.
#pragma once

namespace vcl::backend {

// Before any window is made: the app_id goes out with the window.
void ApplyDesktopIdentity();

} // namespace vcl::backend
