#include "Managers/ContactManager.h"

#include "Presentation/ContactSupport/ContactSupportModel.h"
#include "Presentation/ContactSupport/ContactSupportPresenter.h"
#include "Presentation/ContactSupport/ContactSupportView.h"
#include "Presentation/MainWindow/DalvMainWindow.h"

ContactManager::ContactManager(QObject* parent) : QObject(parent) {}

// The window has no parent: it goes with the manager.
ContactManager::~ContactManager() { delete mView; }

void ContactManager::init(QMainWindow* mainWindow)
{
    if (mInitialized) {
        return;
    }
    mInitialized = true;
    auto* view = new ContactSupportView(nullptr);
    view->setObjectName(QStringLiteral("ContactSupport"));
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    mView = view;
    auto* model = new ContactSupportModel(this);
    mPresenter = new ContactSupportPresenter(view, model, this);
    if (auto* window = qobject_cast<DalvMainWindow*>(mainWindow)) {
        connect(window, &DalvMainWindow::openContactSupport, this, &ContactManager::onOpenContactSupport);
    }
}

void ContactManager::onOpenContactSupport(bool)
{
    if (mPresenter != nullptr) {
        mPresenter->setViewVisible(true);
    }
}
