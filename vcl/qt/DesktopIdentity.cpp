#include "DesktopIdentity.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>

namespace vcl::backend {

namespace {

// What task bars, window switchers and title bars ask a window for, at one and two times the
// scale; a desktop draws its launchers' and docks' larger icons from the icon theme itself.
constexpr int WindowIconSizes[] = {16, 24, 32, 48, 64};

QString ProgramId()
{
    QFile resource(QStringLiteral(":/application/id"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(resource.readAll()).trimmed();
}

// The image of one size: the program's resources hold its bare pixels (premultiplied RGBA, 8 bits
// a channel, row after row), so that no image decoder is loaded for it. Null when the resource is
// missing or not of that size.
QImage BuiltInImage(int size)
{
    const QResource pixels(QStringLiteral(":/application/icons/%1x%1.rgba").arg(size));
    const qint64 bytes = static_cast<qint64>(size) * size * 4;
    if (!pixels.isValid() || pixels.compressionAlgorithm() != QResource::NoCompression ||
        pixels.size() != bytes)
        return {};
    // The pixels stay in the program's file, and the pixmaps show them from there.
    return QImage(pixels.data(), size, size, size * 4, QImage::Format_RGBA8888_Premultiplied);
}

// Pixmaps in the images' own format, which then share the images' pixels rather than copy them
// into the display's preferred format: an icon's pixmaps are read, converted and scaled, not
// painted on, so the format costs nothing where it is used.
QIcon BuiltInIcon()
{
    QIcon icon;
    for (const int size : WindowIconSizes)
        if (const QImage image = BuiltInImage(size); !image.isNull())
            icon.addPixmap(QPixmap::fromImage(image, Qt::NoFormatConversion));
    return icon;
}

} // namespace

// The program's own images, not the icon theme's: looking the id up in a theme makes Qt read the
// theme's whole index (hicolor's has over 3 000 lines) into 0.8 MB of memory, for the same
// drawing that the package installs into the theme.
DesktopIdentity::DesktopIdentity()
{
    if (const QString id = ProgramId(); !id.isEmpty())
        QGuiApplication::setDesktopFileName(id);
    if (const QIcon icon = BuiltInIcon(); !icon.isNull())
        QApplication::setWindowIcon(icon);
}

} // namespace vcl::backend
