#include "CrashReporting/CrashReporting.h"

#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <sentry.h>

#include <QDir>
#include <QFileInfo>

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

void sendSupportMessage(const QString& message, const QString& email, const QString& name, bool includeDiagnostics,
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
    const sentry_value_t feedback = sentry_value_new_feedback(message.toUtf8().constData(), email.toUtf8().constData(),
                                                              name.toUtf8().constData(), &eventId);
    sentry_capture_feedback(feedback);
    if (!allowed) {
        sentry_user_consent_revoke();
    }
}

} // namespace CrashReporting
