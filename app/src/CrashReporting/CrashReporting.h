#pragma once

// Crash reporting as start-up and the settings store use it. The report client itself (database,
// transport, crash handler) joins later; until then the consent state is kept here.
namespace CrashReporting {

enum class UserConsent { Unknown, Given, Revoked };

// Not decided: consent back to unknown; decided and allowed: given; decided, not allowed: revoked.
void applyUserConsent(bool decided, bool allowed);

// The consent last applied; Unknown before any call. Any thread.
UserConsent userConsent();

} // namespace CrashReporting
