#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;

// Whether the system reports the machine online, and whether a server answers within a time limit.
// GUI thread; every checkUrl calls its callback exactly once.
class NetworkChecker : public QObject {
    Q_OBJECT
public:
    explicit NetworkChecker(QObject* parent);

    bool isOnline() const;
    // An invalid URL calls back with false before returning; otherwise the reply or the time-out does.
    void checkUrl(const QString& url, std::function<void(bool)> callback, int timeoutMs, bool useHead);

private:
    QNetworkAccessManager* mManager;
};
