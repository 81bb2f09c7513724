// Qt's start on a display. Without a display to open a window on, Qt reports its failure as a
// fatal message and aborts, leaving a core file and a screenful of advice about its plugins. While
// the QApplication is made, this holds Qt's messages back; if Qt fails, the program ends there
// with one line that says why and how to name a display, and status 1. Once Qt has started, the
// messages held back go to the handler that was in place before.
#pragma once

#include <string>

namespace vcl::backend {

class DisplayOpening {
public:
    explicit DisplayOpening(const std::string& programPath);
    DisplayOpening(const DisplayOpening&) = delete;
    DisplayOpening& operator=(const DisplayOpening&) = delete;
    // Ends the holding back, as Opened does, if it has not ended yet.
    ~DisplayOpening();

    // Qt has started: its messages go where they went before.
    void Opened();
};

} // namespace vcl::backend
