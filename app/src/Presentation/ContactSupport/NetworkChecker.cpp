#include "Presentation/ContactSupport/NetworkChecker.h"

#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

NetworkChecker::NetworkChecker(QObject* parent) : QObject(parent), mManager(new QNetworkAccessManager(this))
{
    // Linux's default back end is NetworkManager's; without it running, GLib's network monitor
    // answers, rather than every machine without NetworkManager counting as offline.
    if (QNetworkInformation::instance() == nullptr && !QNetworkInformation::loadDefaultBackend()) {
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    }
}

bool NetworkChecker::isOnline() const
{
    const QNetworkInformation* info = QNetworkInformation::instance();
    return info != nullptr && info->reachability() == QNetworkInformation::Reachability::Online;
}

void NetworkChecker::checkUrl(const QString& url, std::function<void(bool)> callback, int timeoutMs, bool useHead)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.isEmpty()) {
        callback(false);
        return;
    }
    QNetworkRequest request(parsed);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("QtNetworkChecker/1.0"));
    QNetworkReply* reply = useHead ? mManager->head(request) : mManager->get(request);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // Both handlers share one flag: the late finished of an aborted reply must not report again.
    auto done = std::make_shared<bool>(false);
    connect(timer, &QTimer::timeout, this, [reply, timer, callback, done] {
        if (*done) {
            return;
        }
        *done = true;
        reply->abort();
        reply->deleteLater();
        timer->deleteLater();
        callback(false);
    }, Qt::DirectConnection);
    connect(reply, &QNetworkReply::finished, this, [reply, timer, callback, done] {
        if (*done) {
            return;
        }
        *done = true;
        timer->stop();
        const bool ok = reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        timer->deleteLater();
        callback(ok);
    }, Qt::DirectConnection);
    timer->start(timeoutMs);
}
