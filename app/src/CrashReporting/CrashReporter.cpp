#include "CrashReporting/CrashReporter.h"

#include "CrashReporting/CrashReportConfig.h"
#include "CrashReporting/CrashReporting.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <sentry.h>

#include <QDebug>
#include <QDir>

namespace {

void logToQt(sentry_level_t, const char* message, va_list args, void*)
{
    qDebug().noquote() << QStringLiteral("SENTRY_LOG: ") + QString::vasprintf(message, args);
}

} // namespace

CrashReporter::CrashReporter()
{
    const QString dataDir = AppPaths::appDataDirectory();
    if (!QDir(dataDir).exists()) {
        QDir().mkpath(dataDir);
    }
    const QString databasePath = QDir(dataDir).filePath(QStringLiteral("sentry-db"));
    const QString release = QStringLiteral("Ulvo Dalvren Viewer") + QLatin1Char('@') + QLatin1String(AppPaths::kVersion);

    sentry_options_t* options = sentry_options_new();
    sentry_options_set_dsn(options, CrashReportConfig::load().dsn.toUtf8().constData());
    sentry_options_set_database_path(options, databasePath.toUtf8().constData());
    sentry_options_set_release(options, release.toUtf8().constData());
    sentry_options_set_require_user_consent(options, 1);
    sentry_options_set_logger(options, &logToQt, nullptr);
    sentry_options_set_debug(options, 0);
    sentry_options_set_environment(options, "production");
    // Without a valid service address the client does not start; support messages are then kept.
    mOpen = sentry_init(options) == 0;
    CrashReporting::applyUserConsent(AppSettings::crashConsentDecided(), AppSettings::crashConsentAllowed());
    if (mOpen) {
        mKeptSender
            = std::thread([this] { CrashReporting::sendKeptSupportMessages(kMaxKeptMessagesPerStart, mStopping); });
    }
}

void CrashReporter::waitForKeptMessages()
{
    if (mKeptSender.joinable()) {
        mKeptSender.join();
    }
}

CrashReporter::~CrashReporter()
{
    // The message in hand is finished; the rest wait for the next start.
    mStopping.store(true);
    waitForKeptMessages();
    sentry_close();
    mOpen = false;
}
