#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <mutex>

// Points HOME and the XDG folders at a fresh temporary folder for one test, so nothing touches
// the real home; restores the environment afterwards.
class TestHome {
public:
    TestHome();
    ~TestHome();

    QString root() const { return mDir.path(); }
    // Where the application keeps its data under this home (after the application name is set).
    QString dataDirectory() const;
    QString legacyDirectory() const;

private:
    QTemporaryDir mDir{QDir::tempPath() + QStringLiteral("/dalvtest-XXXXXX")};
    QByteArray mSaved[4];
    bool mHadValue[4] = {};
};

// Collects Qt messages while installed (used where the logger is not running).
class QtMessageCapture {
public:
    QtMessageCapture();
    ~QtMessageCapture();

    QStringList messages() const;
    QStringList warnings() const;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    QtMessageHandler mPrevious;
};

// Creates the QApplication that widget tests need, once per process, with the name main sets.
void ensureApplication();
