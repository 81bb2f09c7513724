// The GDI font behind a class-library font.
#pragma once

#include "Forms.h"

#include <windows.h>

namespace vcl::backend {

// Owns one logical font made from `font`; deleted with the holder. Windows that were given it
// with WM_SETFONT must be given another one, or be gone, before it goes.
class GdiFont {
public:
    explicit GdiFont(const TFont& font);
    ~GdiFont();
    GdiFont(const GdiFont&) = delete;
    GdiFont& operator=(const GdiFont&) = delete;

    HFONT Handle() const { return handle_; }

private:
    HFONT handle_;
};

} // namespace vcl::backend
