#pragma once

#include <QObject>

class QMainWindow;

// The contact-support dialog, opened from the main window's support request. Lives on the GUI thread.
class ContactManager : public QObject {
    Q_OBJECT
public:
    explicit ContactManager(QObject* parent = nullptr);
    ~ContactManager() override;

    void init(QMainWindow* mainWindow);

public slots:
    void onOpenContactSupport();
};
