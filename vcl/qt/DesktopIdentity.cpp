#include "DesktopIdentity.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QTimer>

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

// Read as PNG alone: a reader left to find out the format (even one that is told it) loads and
// asks every image format plugin first.
QIcon BuiltInIcon()
{
    QIcon icon;
    for (const int size : WindowIconSizes) {
        QImageReader reader(QStringLiteral(":/application/icons/%1x%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        if (const QImage image = reader.read(); !image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

DesktopIdentity::DesktopIdentity()
{
    if (const QString id = ProgramId(); !id.isEmpty())
        QGuiApplication::setDesktopFileName(id);
    qApp->installEventFilter(this);
}

bool DesktopIdentity::eventFilter(QObject*, QEvent* event)
{
    // The paint is under way: the icon comes once the loop is back, after it has been shown.
    if (event->type() == QEvent::Paint) {
        qApp->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { ApplyIcon(); });
    }
    return false;
}

// The program's own images, not the icon theme's: looking the id up in a theme makes Qt read the
// theme's whole index (hicolor's has over 3 000 lines) into 0.8 MB of memory, for the same
// drawing that the package installs into the theme.
void DesktopIdentity::ApplyIcon() const
{
    if (const QIcon icon = BuiltInIcon(); !icon.isNull())
        QApplication::setWindowIcon(icon);
}

} // namespace vcl::backend
