#include "Managers/IApplicationBuilder.h"

#include "Presentation/Dialogs/WelcomeDialog.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

IApplicationBuilder::IApplicationBuilder(QObject* parent) : QObject(parent) {}

IApplicationBuilder::~IApplicationBuilder() = default;

void IApplicationBuilder::setup(QMainWindow* mainWindow)
{
    // The feature managers join here as their panels are built.
    const QPointer<QMainWindow> window(mainWindow);
    QTimer::singleShot(0, this, [this, window] { checkWelcomeVersion(window.data()); });
}

void IApplicationBuilder::checkWelcomeVersion(QMainWindow* mainWindow)
{
    const QString version = QLatin1String(AppPaths::kVersion);
    if (AppSettings::lastWelcomeVersion() == version) {
        return;
    }
    const QPointer<QMainWindow> window(mainWindow);
    QTimer::singleShot(kWelcomeDelayMs, this, [window, version] {
        WelcomeDialog welcome(window.data());
        welcome.exec();
        AppSettings::setLastWelcomeVersion(version);
    });
}
