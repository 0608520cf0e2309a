#include "Managers/ContactManager.h"

#include "Presentation/MainWindow/DalvMainWindow.h"

ContactManager::ContactManager(QObject* parent) : QObject(parent) {}

ContactManager::~ContactManager() = default;

void ContactManager::init(QMainWindow* mainWindow)
{
    if (auto* window = qobject_cast<DalvMainWindow*>(mainWindow)) {
        connect(window, &DalvMainWindow::openContactSupport, this, &ContactManager::onOpenContactSupport);
    }
}

void ContactManager::onOpenContactSupport() {}
