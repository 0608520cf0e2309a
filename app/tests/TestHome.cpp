#include "TestHome.h"

#include "Utils/AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QMutex>

namespace {
const char* const kVariables[4] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};

QMutex gCaptureLock; // guards gCaptured and gCapturedTypes
QStringList gCaptured;
QList<QtMsgType> gCapturedTypes;
} // namespace

TestHome::TestHome()
{
    const QString base = mDir.path();
    const QString values[4] = {base + "/home", base + "/home/.local/share", base + "/home/.config",
                               base + "/home/.cache"};
    for (int i = 0; i < 4; ++i) {
        mHadValue[i] = qEnvironmentVariableIsSet(kVariables[i]);
        mSaved[i] = qgetenv(kVariables[i]);
        QDir().mkpath(values[i]);
        qputenv(kVariables[i], values[i].toUtf8());
    }
}

TestHome::~TestHome()
{
    for (int i = 0; i < 4; ++i) {
        if (mHadValue[i]) {
            qputenv(kVariables[i], mSaved[i]);
        } else {
            qunsetenv(kVariables[i]);
        }
    }
}

QString TestHome::dataDirectory() const
{
    return mDir.path() + "/home/.local/share/ULVO/" + QLatin1String(AppPaths::kDisplayName);
}

QString TestHome::legacyDirectory() const { return mDir.path() + "/home/.local/share/ULVO"; }

QtMessageCapture::QtMessageCapture()
{
    {
        QMutexLocker locker(&gCaptureLock);
        gCaptured.clear();
        gCapturedTypes.clear();
    }
    mPrevious = qInstallMessageHandler(&QtMessageCapture::handler);
}

QtMessageCapture::~QtMessageCapture() { qInstallMessageHandler(mPrevious); }

QStringList QtMessageCapture::messages() const
{
    QMutexLocker locker(&gCaptureLock);
    return gCaptured;
}

QStringList QtMessageCapture::warnings() const
{
    QMutexLocker locker(&gCaptureLock);
    QStringList result;
    for (qsizetype i = 0; i < gCaptured.size(); ++i) {
        if (gCapturedTypes[i] == QtWarningMsg) {
            result << gCaptured[i];
        }
    }
    return result;
}

void QtMessageCapture::handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    QMutexLocker locker(&gCaptureLock);
    gCaptured << message;
    gCapturedTypes << type;
}

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        new QApplication(argc, argv); // lives for the whole test process
    }
    QCoreApplication::setApplicationName(QLatin1String(AppPaths::kDisplayName));
}
