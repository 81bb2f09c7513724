#include "DesktopIdentity.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

namespace vcl::backend {

namespace {

// What task bars, window switchers and title bars ask a window for, at one and two times the
// scale; a desktop draws its launchers' and docks' larger icons from the icon theme itself.
constexpr int WindowIconSizes[] = {16, 24, 32, 48, 64};

QIcon BuiltInIcon()
{
    QIcon icon;
    for (const int size : WindowIconSizes)
        icon.addFile(QStringLiteral(":/application/icons/%1x%1.png").arg(size), QSize(size, size));
    return icon;
}

// The theme's icon as the window carries it: the images of the sizes above alone, drawn when the
// window asks for them.
QIcon WindowIcon(const QIcon& themed)
{
    QIcon icon;
    for (const int size : WindowIconSizes)
        icon.addPixmap(themed.pixmap(size));
    return icon;
}

} // namespace

void ApplyDesktopIdentity()
{
    const QString id = QStringLiteral(VCL_APPLICATION_ID);
    QGuiApplication::setDesktopFileName(id);
    const QIcon themed = QIcon::fromTheme(id);
    QApplication::setWindowIcon(themed.availableSizes().isEmpty() ? BuiltInIcon()
                                                                  : WindowIcon(themed));
}

} // namespace vcl::backend
