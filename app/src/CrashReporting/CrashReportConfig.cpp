#include "CrashReporting/CrashReportConfig.h"

#include "Utils/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

CrashReportConfig CrashReportConfig::load()
{
    CrashReportConfig config;
    config.dsn = QString::fromUtf8(DALV_CRASH_REPORT_DSN);
    config.serviceBaseAddress = QString::fromUtf8(DALV_SUPPORT_BASE_URL);
    config.supportEmail = QString::fromUtf8(DALV_SUPPORT_EMAIL);
    const QString path = QDir(AppPaths::appDataDirectory()).filePath(QLatin1String(kFileName));
    if (QFileInfo::exists(path)) {
        QSettings file(path, QSettings::IniFormat);
        config.dsn = file.value(QStringLiteral("dsn"), config.dsn).toString().trimmed();
        config.serviceBaseAddress = file.value(QStringLiteral("serviceBaseAddress"), config.serviceBaseAddress).toString().trimmed();
        config.supportEmail = file.value(QStringLiteral("supportEmail"), config.supportEmail).toString().trimmed();
    }
    return config;
}
