#pragma once

#include "CrashReporting/KeptSupportMessages.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Crash reporting as start-up, the settings store and the support form use it, over the report client.
namespace CrashReporting {

enum class UserConsent { Unknown, Given, Revoked };

// Not decided: consent back to unknown; decided and allowed: given; decided, not allowed: revoked.
void applyUserConsent(bool decided, bool allowed);

// The consent last applied; Unknown before any call. Any thread.
UserConsent userConsent();

enum class SupportResult {
    Sent, // stored by the report client for delivery
    Kept, // not sent; kept in the data folder and sent at a later start
    NotKept, // neither sent nor kept
};

// A message event with the log (when diagnostics are included) and the named regular files attached,
// and the user's feedback linked to it; sent whatever the crash-report consent, which it leaves as
// it is. The message is first kept with copies of its attachments (bounded as the form bounds them)
// and of the log, sent from those copies, and forgotten once the client has stored it. When it was
// kept earlier under `*keptId`, that copy is replaced; on return `*keptId` names the copy now kept
// (empty unless Kept). Any thread.
SupportResult sendSupportMessage(const QString& message, const QString& email, const QString& name,
    bool includeDiagnostics, const QStringList& attachmentPaths, QString* keptId = nullptr);

// True when the report client stored the message for sending.
using SupportCapture = std::function<bool(const KeptSupportMessages::Message&)>;
// sendSupportMessage's steps over the given folder and capture: keep the message, capture it from the
// kept copy, then remove the copy or put it back. A copy that cannot be put back is removed and the
// message is NotKept. The caller serialises calls on one folder.
SupportResult sendSupportMessageThrough(const KeptSupportMessages& kept, const KeptSupportMessages::Message& message,
    const SupportCapture& capture, QString* keptId);

// Sends the kept messages, oldest first, at most maxCount of them, and stops early when one cannot
// be stored or `stop` is set; unreadable ones are removed with a warning. Called off the GUI thread
// at start once crash reporting runs.
void sendKeptSupportMessages(int maxCount, const std::atomic<bool>& stop);

// The folder of the kept messages, inside the application data folder.
QString keptSupportMessageFolder();

} // namespace CrashReporting
