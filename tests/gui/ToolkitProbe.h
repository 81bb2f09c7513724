// What the window's tests see and do through the toolkit itself rather than through the class
// library: keys typed as the user types them, the keyboard focus, the scroll bars and the font a
// control shows, and what a screen reader is told. One implementation per backend (qt/, win32/).
#pragma once

#include "Forms.h"
#include "StdCtrls.h"

#include <vector>

namespace probe {

enum class TKey { Tab, ShiftTab, Up, Down };

// Shows the form, makes it the active window and gives `control` the keyboard focus.
void Focus(TForm& form, TControl& control);
bool HasFocus(const TControl& control);
// Types `key` into the control that has the focus, through the toolkit's own keyboard handling
// and the application's message loop, and handles everything that follows from it.
void Press(TKey key);

struct TScrollBars {
    bool vertical;
    bool horizontal;
    bool operator==(const TScrollBars&) const = default;
};
// The scroll bars the control shows now.
TScrollBars ScrollBarsOf(const TControl& control);

// The font the control's window draws with, as asked for, in the class library's terms: the face
// and the character height in pixels (negative).
TFont FontOf(const TControl& control);

enum class TRole { List, Text, Other };

// What the platform's accessibility interface tells a screen reader about the control.
struct TAccessible {
    UnicodeString name;
    UnicodeString description;
    TRole role;
};
TAccessible AccessibleOf(const TControl& control);

} // namespace probe
