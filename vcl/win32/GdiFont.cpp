#include "GdiFont.h"

namespace vcl::backend {

// A negative height asks for that character height in pixels, as the form description gives it.
GdiFont::GdiFont(const TFont& font)
    : handle_(CreateFontW(font.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, AsWide(font.Name)))
{
    if (!handle_)
        throw Exception(u"Unable to create the font " + font.Name);
}

GdiFont::~GdiFont()
{
    DeleteObject(handle_);
}

} // namespace vcl::backend
