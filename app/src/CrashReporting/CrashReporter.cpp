#include "CrashReporting/CrashReporter.h"

#include "CrashReporting/CrashReporting.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QDir>

CrashReporter::CrashReporter()
{
    const QString dataDir = AppPaths::appDataDirectory();
    if (!QDir(dataDir).exists()) {
        QDir().mkpath(dataDir);
    }
    mOpen = true;
    CrashReporting::applyUserConsent(AppSettings::crashConsentDecided(), AppSettings::crashConsentAllowed());
}

CrashReporter::~CrashReporter() { mOpen = false; }
