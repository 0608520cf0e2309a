/*
 * Tries three ways to show a file in turn: the installed handler, which ends the call, then an
 * asynchronous request on the session bus, then opening the containing folder. The last is used
 * when the bus is not connected or when the request comes back as an error, so reveal returns
 * before that outcome is known.
 */
#include "Utils/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace FileReveal {

namespace {

// Built on first call, so it is ready even for a caller that runs during static initialisation; it
// starts empty.
std::function<void(const QString&)>& handler()
{
    static std::function<void(const QString&)> current;
    return current;
}

void openFolder(const QString& filePath)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

} // namespace

void setRevealHandler(std::function<void(const QString& filePath)> replacement) { handler() = std::move(replacement); }

void reveal(const QString& filePath)
{
    if (handler()) {
        handler()(filePath);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(filePath);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    // The path is made absolute because the receiving process has its own working directory.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toString()} << QString();
    // The call gets 3000 ms; running out of time counts as an error too. The watcher has no
    // parent, so the slot deletes it, and the path is captured by copy because reveal has returned
    // by then.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [filePath](QDBusPendingCallWatcher* w) {
        if (QDBusPendingReply<> reply = *w; reply.isError())
            openFolder(filePath);
        w->deleteLater();
    });
}

} // namespace FileReveal
