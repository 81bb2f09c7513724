#include "DesktopIdentity.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

namespace vcl::backend {

namespace {

QIcon BuiltInIcon()
{
    QIcon icon;
    for (const QFileInfo& image : QDir(QStringLiteral(":/application/icons")).entryInfoList())
        icon.addFile(image.filePath());
    return icon;
}

} // namespace

void ApplyDesktopIdentity()
{
    const QString id = QStringLiteral(VCL_APPLICATION_ID);
    QGuiApplication::setDesktopFileName(id);
    QApplication::setWindowIcon(QIcon::fromTheme(id, BuiltInIcon()));
}

} // namespace vcl::backend
