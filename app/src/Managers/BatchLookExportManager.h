#pragma once

#include <QObject>

class QMainWindow;

// The batch look export panel and its dock. Lives on the GUI thread.
class BatchLookExportManager : public QObject {
    Q_OBJECT
public:
    explicit BatchLookExportManager(QObject* parent = nullptr);
    ~BatchLookExportManager() override;

    void init(QMainWindow* mainWindow);
};
