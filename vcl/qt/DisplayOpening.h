// Qt's start on a display. When Qt cannot start (no display to open a window on, or no platform
// plugin for it), it reports its failure as a fatal message and aborts, leaving a core file and
// a screenful of advice about its plugins (and the display libraries add lines of their own).
// While the QApplication is made, this keeps what goes to standard error aside; if Qt fails, the
// program ends there with status 1 and one line: without a display, that there is none and how
// to name one; otherwise Qt's own reason (a platform plugin it could not find) and what to
// install or set. Once Qt has started, what was kept aside is written out after all.
#pragma once

#include <string>

namespace vcl::backend {

class DisplayOpening {
public:
    explicit DisplayOpening(const std::string& programPath);
    DisplayOpening(const DisplayOpening&) = delete;
    DisplayOpening& operator=(const DisplayOpening&) = delete;
    // Ends the keeping aside, as Opened does, if it has not ended yet.
    ~DisplayOpening();

    // Qt has started: standard error is written to again, what was kept aside first.
    void Opened();
};

} // namespace vcl::backend
