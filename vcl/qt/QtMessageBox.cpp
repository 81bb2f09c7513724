/*
 * Translates a Win32 message box type into Qt's icon and buttons, and the button pressed back into
 * a Win32 result.
 */
#include "QtMessageBox.h"

#include "QtText.h"

#include <QMessageBox>

namespace vcl::backend {
namespace {

constexpr UINT IconMask = 0xF0;
constexpr UINT ButtonMask = 0x0F;
constexpr UINT IconQuestion = 0x20;

QMessageBox::Icon IconFor(UINT type)
{
    // Type 0x21 splits into icon bits 0x20, a question, and button bits 0x01, OK and Cancel.
    switch (type & IconMask) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case IconQuestion:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons ButtonsFor(UINT type)
{
    if ((type & ButtonMask) == MB_OKCANCEL)
        return QMessageBox::Ok | QMessageBox::Cancel;
    return QMessageBox::Ok;
}

} // namespace

int ShowQtMessageBox(HWND, std::u16string_view text, std::u16string_view caption, UINT type)
{
    QMessageBox box(IconFor(type), ToQString(caption), ToQString(text), ButtonsFor(type));
    // Closing the box counts as Cancel where that button exists, and as OK otherwise.
    return box.exec() == QMessageBox::Cancel ? IDCANCEL : IDOK;
}

} // namespace vcl::backend
