#pragma once

#include <QObject>

class BatchLookExportDockWidget;
class BatchLookExportPresenter;
class QMainWindow;

// Creates the batch look export panel once: its view, its dock in the main window and its presenter.
// The panel talks to the rest of the application only through the presenter and the batch look
// builder. Lives on the GUI thread.
class BatchLookExportManager : public QObject {
    Q_OBJECT
public:
    explicit BatchLookExportManager(QObject* parent = nullptr);
    ~BatchLookExportManager() override;

    // Later calls return at once.
    void init(QMainWindow* mainWindow);

    // Null before init.
    BatchLookExportPresenter* presenter() const;
    BatchLookExportDockWidget* dock() const;

private:
    bool mInitialised = false;
    BatchLookExportPresenter* mPresenter = nullptr;
    BatchLookExportDockWidget* mDock = nullptr;
};
