#pragma once

#include <QObject>
#include <QPointer>

class ContactSupportPresenter;
class ContactSupportView;
class QMainWindow;

// The contact-support window: built once by init, with its model and presenter, and opened in its
// normal state from the main window's support request. GUI thread only.
class ContactManager : public QObject {
    Q_OBJECT
public:
    explicit ContactManager(QObject* parent = nullptr);
    ~ContactManager() override;

    // Once; later calls do nothing.
    void init(QMainWindow* mainWindow);
    ContactSupportPresenter* presenter() const { return mPresenter; }

public slots:
    // The argument is ignored; nothing happens before init.
    void onOpenContactSupport(bool checked = false);

private:
    QPointer<ContactSupportView> mView;
    ContactSupportPresenter* mPresenter = nullptr;
    bool mInitialized = false;
};
