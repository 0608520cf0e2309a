#include "CrashReporting/CrashReporting.h"

#include <atomic>

namespace CrashReporting {

namespace {
std::atomic<UserConsent> gConsent{UserConsent::Unknown};
} // namespace

void applyUserConsent(bool decided, bool allowed)
{
    if (!decided) {
        gConsent.store(UserConsent::Unknown);
    } else if (allowed) {
        gConsent.store(UserConsent::Given);
    } else {
        gConsent.store(UserConsent::Revoked);
    }
}

UserConsent userConsent() { return gConsent.load(); }

} // namespace CrashReporting
