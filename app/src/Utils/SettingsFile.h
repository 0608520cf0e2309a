#pragma once

#include <QSettings>
#include <QString>

namespace DalvQt {

// Reports a settings file that cannot be read or parsed, once per path and kind of failure;
// the caller goes on with the values it got, the defaults.
void warnIfSettingsUnreadable(const QSettings& settings);

// Writes pending changes to disk and checks that they arrived; a warning naming `what` when not.
bool syncSettings(QSettings& settings, const char* what);

} // namespace DalvQt
