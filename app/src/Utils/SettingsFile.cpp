#include "Utils/SettingsFile.h"

#include <QDebug>
#include <QMutex>
#include <QSet>

namespace DalvQt {

namespace {

const char* statusText(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError:
        return "no error";
    case QSettings::AccessError:
        return "access denied";
    case QSettings::FormatError:
        return "not a valid settings file";
    }
    return "unknown error";
}

} // namespace

void warnIfSettingsUnreadable(const QSettings& settings)
{
    const QSettings::Status status = settings.status();
    if (status == QSettings::NoError) {
        return;
    }
    static QMutex lock; // guards reported
    static QSet<QString> reported;
    const QString key = settings.fileName() + QLatin1Char('\n') + QString::number(int(status));
    {
        QMutexLocker locker(&lock);
        if (reported.contains(key)) {
            return;
        }
        reported.insert(key);
    }
    qWarning().noquote() << "Settings file could not be read (" << statusText(status)
                         << "), defaults are used:" << settings.fileName();
}

bool syncSettings(QSettings& settings, const char* what)
{
    settings.sync();
    const QSettings::Status status = settings.status();
    if (status == QSettings::NoError) {
        return true;
    }
    qWarning().noquote() << what << "could not be saved (" << statusText(status) << "):" << settings.fileName();
    return false;
}

} // namespace DalvQt
