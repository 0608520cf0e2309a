#pragma once

#include <QString>
#include <QStringList>

// Crash reporting as start-up, the settings store and the support form use it, over the report client.
namespace CrashReporting {

enum class UserConsent { Unknown, Given, Revoked };

// Not decided: consent back to unknown; decided and allowed: given; decided, not allowed: revoked.
void applyUserConsent(bool decided, bool allowed);

// The consent last applied; Unknown before any call. Any thread.
UserConsent userConsent();

// A message event with the current log (when diagnostics are included) and every named regular file
// attached, and the user's feedback linked to it; sent even without crash-report consent, which is
// given just for this capture. Undelivered messages stay queued for the next start.
void sendSupportMessage(const QString& message, const QString& email, const QString& name, bool includeDiagnostics,
                        const QStringList& attachmentPaths);

} // namespace CrashReporting
