#include "CrashReporting/CrashReporting.h"

#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <sentry.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

#include <atomic>

namespace CrashReporting {

namespace {
std::atomic<UserConsent> gConsent{UserConsent::Unknown};
} // namespace

void applyUserConsent(bool decided, bool allowed)
{
    if (!decided) {
        gConsent.store(UserConsent::Unknown);
        sentry_user_consent_reset();
    } else if (allowed) {
        gConsent.store(UserConsent::Given);
        sentry_user_consent_give();
    } else {
        gConsent.store(UserConsent::Revoked);
        sentry_user_consent_revoke();
    }
}

UserConsent userConsent() { return gConsent.load(); }

namespace {

constexpr const char* kKeptSupportFolder = "unsent-support";
// A kept message holds at most 2000 characters of text, an address, a name and three paths.
constexpr qint64 kMaxKeptSupportBytes = 1024 * 1024;
constexpr qsizetype kMaxKeptAttachments = 3;

// True when the client took the event (a non-nil event id).
bool captureSupportMessage(const QString& message, const QString& email, const QString& name, bool includeDiagnostics,
                           const QStringList& attachmentPaths)
{
    sentry_scope_t* scope = sentry_local_scope_new();
    if (includeDiagnostics) {
        const QString dataDir = AppPaths::appDataDirectory();
        if (!QDir(dataDir).exists()) {
            QDir().mkpath(dataDir);
        }
        const QString log = QDir(dataDir).filePath(QLatin1String(AppPaths::kLogFileName));
        if (QFileInfo(log).isFile()) {
            sentry_scope_attach_file(scope, log.toUtf8().constData());
        }
    }
    for (const QString& path : attachmentPaths) {
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            sentry_scope_attach_file(scope, path.toUtf8().constData());
        }
    }
    const sentry_value_t event =
        sentry_value_new_message_event(SENTRY_LEVEL_INFO, "contact-formular", "New contact support message!");
    const bool allowed = AppSettings::crashConsentAllowed();
    if (!allowed) {
        sentry_user_consent_give();
    }
    const sentry_uuid_t eventId = sentry_capture_event_with_scope(event, scope);
    const bool taken = sentry_uuid_is_nil(&eventId) == 0;
    const sentry_value_t feedback = sentry_value_new_feedback(message.toUtf8().constData(), email.toUtf8().constData(),
                                                              name.toUtf8().constData(), &eventId);
    if (taken) {
        sentry_capture_feedback(feedback);
    } else {
        sentry_value_decref(feedback);
    }
    if (!allowed) {
        sentry_user_consent_revoke();
    }
    return taken;
}

bool keepSupportMessage(const QString& message, const QString& email, const QString& name, bool includeDiagnostics,
                        const QStringList& attachmentPaths)
{
    const QString folder = keptSupportMessageFolder();
    if (!QDir().mkpath(folder)) {
        return false;
    }
    const QJsonObject kept{{QStringLiteral("message"), message}, {QStringLiteral("email"), email},
        {QStringLiteral("name"), name}, {QStringLiteral("includeDiagnostics"), includeDiagnostics},
        {QStringLiteral("attachments"), QJsonArray::fromStringList(attachmentPaths)}};
    // Named by time, so that a plain sort gives the order they were kept in.
    const QString fileName = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) +
        QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json");
    QSaveFile file(QDir(folder).filePath(fileName));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(QJsonDocument(kept).toJson(QJsonDocument::Compact));
    return file.commit();
}

QString keptString(const QJsonObject& kept, const char* key) { return kept.value(QLatin1String(key)).toString(); }

} // namespace

QString keptSupportMessageFolder()
{
    return QDir(AppPaths::appDataDirectory()).filePath(QLatin1String(kKeptSupportFolder));
}

bool sendSupportMessage(const QString& message, const QString& email, const QString& name, bool includeDiagnostics,
                        const QStringList& attachmentPaths)
{
    if (captureSupportMessage(message, email, name, includeDiagnostics, attachmentPaths)) {
        return true;
    }
    if (keepSupportMessage(message, email, name, includeDiagnostics, attachmentPaths)) {
        qWarning().noquote() << "Support message not sent: crash reporting is not running; kept for a later start.";
    } else {
        qWarning().noquote() << "Support message not sent: crash reporting is not running, and it could not be kept.";
    }
    return false;
}

void sendKeptSupportMessages()
{
    const QDir folder(keptSupportMessageFolder());
    const QStringList names = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        QFile file(path);
        QJsonParseError error{};
        QJsonDocument document;
        if (file.size() <= kMaxKeptSupportBytes && file.open(QIODevice::ReadOnly)) {
            document = QJsonDocument::fromJson(file.read(kMaxKeptSupportBytes), &error);
            file.close();
        }
        if (!document.isObject()) {
            qWarning().noquote() << "Kept support message unreadable, removed:" << name;
            QFile::remove(path);
            continue;
        }
        const QJsonObject kept = document.object();
        // No more attachments than the form allows.
        QStringList attachments;
        for (const QJsonValue& value : kept.value(QStringLiteral("attachments")).toArray()) {
            if (attachments.size() < kMaxKeptAttachments) {
                attachments << value.toString();
            }
        }
        if (!captureSupportMessage(keptString(kept, "message"), keptString(kept, "email"), keptString(kept, "name"),
                kept.value(QStringLiteral("includeDiagnostics")).toBool(), attachments)) {
            return;
        }
        QFile::remove(path);
    }
}

} // namespace CrashReporting
