/*
 * Reads the application's screens afresh on each geometry query and turns Qt's separate screen
 * notices into one signal without arguments. Both geometry lists use the same ordering, so an
 * index names the same display in either as long as the screens do not change between the two
 * calls.
 */
#include "Presentation/DualScreen/ScreenProvider.h"

#include <QGuiApplication>
#include <QScreen>

namespace DalvQt::DualScreen {

namespace {

QList<QScreen*> orderedScreens()
{
    QList<QScreen*> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen the list stays empty, so screenCount() is 0 here.
    if (primary == nullptr) {
        return screens;
    }
    screens << primary;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) {
            screens << screen;
        }
    }
    return screens;
}

} // namespace

ScreenProvider::ScreenProvider(QObject* parent) : QObject(parent)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // A provider built without a QGuiApplication stays silent for good, as nothing connects it
    // later.
    if (app == nullptr) {
        return;
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        // Lets later moves and resizes of the new screen be reported too; the connections end with
        // the QScreen.
        watch(screen);
        emit screensChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &ScreenProvider::screensChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &ScreenProvider::screensChanged);
}

void ScreenProvider::watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenProvider::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenProvider::screensChanged);
}

QList<QRect> ScreenProvider::availableGeometries() const
{
    QList<QRect> result;
    for (const QScreen* screen : orderedScreens()) {
        result << screen->availableGeometry();
    }
    return result;
}

QList<QRect> ScreenProvider::fullGeometries() const
{
    QList<QRect> result;
    for (const QScreen* screen : orderedScreens()) {
        result << screen->geometry();
    }
    return result;
}

} // namespace DalvQt::DualScreen
