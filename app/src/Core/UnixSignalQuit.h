#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit on the GUI thread: the windows are closed
// and the event loop ends, so shutdown runs as after a normal close. One instance at a time.
class UnixSignalQuit : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalQuit(QObject* parent = nullptr);
    ~UnixSignalQuit() override;

signals:
    void quitRequested(int signalNumber);

private:
    void onSignal();

    QSocketNotifier* mNotifier = nullptr;
};
