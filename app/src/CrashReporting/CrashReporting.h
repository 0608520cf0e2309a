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
// given just for this capture. Messages the transport cannot deliver stay queued for the next start.
// False when the client did not take the message (crash reporting did not start, for example without
// a valid service address): the message is then kept in the data folder, and sendKeptSupportMessages
// sends it at a later start.
bool sendSupportMessage(const QString& message, const QString& email, const QString& name, bool includeDiagnostics,
                        const QStringList& attachmentPaths);

// Hands the kept messages to the client, oldest first, and removes each one it takes; unreadable ones
// are removed with a warning. Called at start once crash reporting runs.
void sendKeptSupportMessages();

// The folder of the kept messages, inside the application data folder.
QString keptSupportMessageFolder();

} // namespace CrashReporting
