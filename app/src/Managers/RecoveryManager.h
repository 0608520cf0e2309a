#pragma once

#include <QObject>
#include <QString>

class QMainWindow;
class RenderEngine;

// Clip recovery: the recovery progress dock and the requests passed to the render engine, which is not
// owned. Lives on the GUI thread.
class RecoveryManager : public QObject {
    Q_OBJECT
public:
    explicit RecoveryManager(RenderEngine* engine, QObject* parent = nullptr);
    ~RecoveryManager() override;

    void init(QMainWindow* mainWindow);

signals:
    void openClipInViewer(QString clipPath);

public slots:
    void onClipToRecoverRequested(QString clipPath, QString outputPath);

private:
    RenderEngine* mEngine;
};
