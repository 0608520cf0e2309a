#include "CrashReporting/CrashReporting.h"

#include "CrashReporting/KeptSupportMessages.h"
#include "CrashReporting/SupportAttachments.h"
#include "Utils/AppPaths.h"

#include <sentry.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <mutex>

const QStringList& allowedAttachmentSuffixes()
{
    static const QStringList suffixes{
        QStringLiteral("txt"), QStringLiteral("json"), QStringLiteral("jpg"), QStringLiteral("png")};
    return suffixes;
}

namespace CrashReporting {

namespace {
std::atomic<UserConsent> gConsent{UserConsent::Unknown};

// One support message at a time: its event and its feedback go out as one envelope, and a kept
// copy is replaced by one writer only.
std::mutex gSupportMutex;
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

QString currentLogPath()
{
    const QString dataDir = AppPaths::appDataDirectory();
    if (!QDir(dataDir).exists()) {
        QDir().mkpath(dataDir);
    }
    return QDir(dataDir).filePath(QLatin1String(AppPaths::kLogFileName));
}

// True when the client stored the event and its feedback for sending. The event is one the user
// asked for, so the crash-report consent is neither needed nor touched.
bool captureSupportMessage(const KeptSupportMessages::Message& message)
{
    sentry_scope_t* scope = sentry_local_scope_new();
    sentry_scope_set_user_requested(scope, 1);
    if (message.includeDiagnostics && !message.logPath.isEmpty() && QFileInfo(message.logPath).isFile()) {
        sentry_scope_attach_file(scope, message.logPath.toUtf8().constData());
    }
    for (const QString& path : message.attachmentPaths) {
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            sentry_scope_attach_file(scope, path.toUtf8().constData());
        }
    }
    const sentry_value_t event
        = sentry_value_new_message_event(SENTRY_LEVEL_INFO, "contact-formular", "New contact support message!");
    const sentry_uuid_t eventId = sentry_capture_event_with_scope(event, scope);
    if (sentry_uuid_is_nil(&eventId) != 0) {
        return false;
    }
    const sentry_value_t feedback = sentry_value_new_feedback(message.message.toUtf8().constData(),
        message.email.toUtf8().constData(), message.name.toUtf8().constData(), &eventId);
    return sentry_capture_feedback(feedback) == 0;
}

} // namespace

QString keptSupportMessageFolder()
{
    return QDir(AppPaths::appDataDirectory()).filePath(QLatin1String(kKeptSupportFolder));
}

SupportResult sendSupportMessage(const QString& message, const QString& email, const QString& name,
    bool includeDiagnostics, const QStringList& attachmentPaths, QString* keptId)
{
    std::lock_guard lock(gSupportMutex);
    const KeptSupportMessages kept(keptSupportMessageFolder());
    const KeptSupportMessages::Message original{
        message, email, name, includeDiagnostics, attachmentPaths, includeDiagnostics ? currentLogPath() : QString()};
    return sendSupportMessageThrough(kept, original, &captureSupportMessage, keptId);
}

SupportResult sendSupportMessageThrough(const KeptSupportMessages& kept, const KeptSupportMessages::Message& message,
    const SupportCapture& capture, QString* keptId)
{
    if (keptId != nullptr && !keptId->isEmpty()) {
        KeptSupportMessages::Claim earlier = kept.claim(*keptId);
        if (!earlier.isEmpty() && !kept.remove(earlier)) {
            qWarning().noquote() << "Earlier kept support message cannot be removed:" << *keptId;
        }
        keptId->clear();
    }
    KeptSupportMessages::Claim claimed = kept.write(message);
    if (claimed.isEmpty()) {
        // Nowhere to keep it: send what the form checked, as it is now.
        if (capture(message)) {
            return SupportResult::Sent;
        }
        qWarning().noquote() << "Support message not sent, and it could not be kept.";
        return SupportResult::NotKept;
    }
    const QString folderName = QFileInfo(claimed.path()).fileName();
    const std::optional<KeptSupportMessages::Message> copy = kept.read(claimed.path());
    if (copy && capture(*copy)) {
        if (!kept.remove(claimed)) {
            qWarning().noquote() << "Support message sent, but its kept copy cannot be removed:" << folderName;
        }
        return SupportResult::Sent;
    }
    const QString id = kept.release(claimed);
    if (id.isEmpty()) {
        // Left claimed it would go out at a later start, besides the copy a second Send keeps.
        if (kept.remove(claimed)) {
            qWarning().noquote() << "Support message not sent, and it could not be kept for a later start:"
                                 << folderName;
        } else {
            qWarning().noquote() << "Support message not sent; it could not be kept, and its copy cannot be removed:"
                                 << folderName;
        }
        return SupportResult::NotKept;
    }
    if (keptId != nullptr) {
        *keptId = id;
    }
    qWarning().noquote() << "Support message not sent; kept for a later start:" << folderName;
    return SupportResult::Kept;
}

void sendKeptSupportMessages(int maxCount, const std::atomic<bool>& stop)
{
    const KeptSupportMessages kept(keptSupportMessageFolder());
    // Unreadable entries count as well, so a folder full of them cannot hold the start-up thread.
    for (int tried = 0, sent = 0; sent < maxCount && tried < 4 * maxCount && !stop.load(); ++tried) {
        std::lock_guard lock(gSupportMutex);
        KeptSupportMessages::Claim claimed = kept.claimNext();
        if (claimed.isEmpty()) {
            return;
        }
        const QString name = QFileInfo(claimed.path()).fileName();
        const std::optional<KeptSupportMessages::Message> message = kept.read(claimed.path());
        if (!message) {
            qWarning().noquote() << "Kept support message unreadable, removed:" << name;
            kept.remove(claimed);
            continue;
        }
        if (!captureSupportMessage(*message)) {
            kept.release(claimed);
            qWarning().noquote() << "Kept support message not sent; it stays for a later start.";
            return;
        }
        if (!kept.remove(claimed)) {
            qWarning().noquote() << "Support message sent, but its kept copy cannot be removed:" << name;
        }
        ++sent;
        qInfo().noquote() << "Kept support message sent:" << name;
    }
}

} // namespace CrashReporting
