/*
 * Works out where the application keeps its data and finds its resources, and moves files from the
 * parent folder into the data folder. Resource paths share one root, chosen from several
 * candidates by resourceRoot(). Migration tries to publish each file under its new name without
 * replacing anything, and copies it only when that is unsupported. A file already present at the
 * target wins, so running the migration again does no harm to newer data.
 */
#include "Utils/AppPaths.h"

#include "Utils/FileUtils.h"

#include "BuildPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#ifndef DALV_BUILD_SUFFIX
#define DALV_BUILD_SUFFIX ""
#endif
#ifndef DALV_INSTALL_RESOURCES_DIR
#define DALV_INSTALL_RESOURCES_DIR ""
#endif

namespace AppPaths {

const QString kOrganisationFolder = QStringLiteral("ULVO");

namespace {

constexpr const char* kDefaultClipsFolder = "/UlvoDefaultClips";
constexpr const char* kDefaultClipRelative = "/UlvoDefaultClips/ULVO default clips/NORDA_VIREO_Tonra4.mxf";
constexpr const char* kLookLibraryFolder = "/UlvoLookLibrary";

// The bundle's folder, else the installed data folder, else the build tree's resource folder, which the
// build fills (the default clip), else the source tree.
QString resourceRoot()
{
    const QString bundle = resourcesDirectory();
    if (!bundle.isEmpty()) {
        return bundle;
    }
    const QString installed = QString::fromUtf8(DALV_INSTALL_RESOURCES_DIR);
    // The folder is fixed at build time and may not exist on this machine, so it is used only if
    // it is there.
    if (!installed.isEmpty() && QFileInfo(installed).isDir()) {
        return installed;
    }
    const QString built = QString::fromUtf8(BuildPaths::buildResourcesDir());
    if (!built.isEmpty()) {
        return built;
    }
    return QString::fromUtf8(BuildPaths::sourceResourcesDir());
}

} // namespace

QString appDataDirectory()
{
    // The parent is taken by name, so the result does not depend on whether the parent exists yet.
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // cleanPath resolves the ".." as text without touching the disk: "/d/Org/App/.." becomes
    // "/d/Org".
    const QDir parent(QDir::cleanPath(location + QStringLiteral("/..")));
    return parent.filePath(kOrganisationFolder + QLatin1Char('/') + QLatin1String(kDisplayName));
}

QString settingsFilePath()
{
    QString name = QCoreApplication::applicationName();
    // Without an application name the file would be called just ".ini", so the display name stands
    // in.
    if (name.isEmpty()) {
        name = QLatin1String(kDisplayName);
    }
    return appDataDirectory() + QLatin1Char('/') + name + QStringLiteral(".ini");
}

QString resourcesDirectory()
{
    // In a macOS bundle the executable lies in Contents/MacOS, so this leads to
    // Contents/Resources. Elsewhere the folder is usually absent and the empty result sends
    // resourceRoot() on to its next candidate.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources");
    if (!QFileInfo(path).isDir()) {
        return {};
    }
    return path;
}

// The path is only composed; whether the clip exists is left to the caller.
QString defaultClipPath() { return resourceRoot() + QLatin1String(kDefaultClipRelative); }

QString defaultClipsDirectory() { return resourceRoot() + QLatin1String(kDefaultClipsFolder); }

QString lookLibraryDirectory() { return resourceRoot() + QLatin1String(kLookLibraryFolder); }

} // namespace AppPaths

QString applicationTitle()
{
    QString title = QLatin1String(AppPaths::kDisplayName) + QLatin1Char(' ') + QLatin1String(AppPaths::kVersion);
    const QString suffix = QString::fromUtf8(DALV_BUILD_SUFFIX);
    if (!suffix.isEmpty()) {
        // Version "2.1" with suffix "beta" ends the title in "2.1-beta"; an empty suffix adds no
        // dash.
        title += QLatin1Char('-') + suffix;
    }
    return title;
}

ClipFormat clipFormatFromSuffix(const QString& suffix)
{
    // Case does not matter, so "MOV" matches, but the suffix must come without its dot: ".mov"
    // gives Unknown.
    const QString lower = suffix.toLower();
    if (lower == QLatin1String("qrv")) {
        return ClipFormat::RawFrames;
    }
    if (lower == QLatin1String("qrx")) {
        return ClipFormat::VrxFrames;
    }
    if (lower == QLatin1String("mov")) {
        return ClipFormat::ProRes;
    }
    return ClipFormat::Unknown;
}

namespace {

using FileUtils::Publish;

// Gives `from` the name `to` only when `to` does not exist; atomic where the file system allows.
Publish publishNoReplace(const QByteArray& from, const QByteArray& to)
{
    return FileUtils::publishNoReplace(from.toStdString(), to.toStdString());
}

// Across file systems: copy into a temporary file beside the target, flush it to disk, then publish
// it under the target name. Until the source is removed at the end, both copies are complete.
bool copyThenPublish(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QFileInfo target(to);
    // The temporary file sits in the target's folder so that publishing stays within one file
    // system. Until auto-removal is switched off below, each early return deletes it.
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = source.read(buffer, sizeof buffer);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        // A short write, for example on a full disk, abandons the copy and leaves the source as it
        // was.
        if (temp.write(buffer, got) != got) {
            return false;
        }
    }
    // flush hands Qt's buffer to the system and fsync forces it to disk. Without both, the source
    // could be deleted before its copy would survive a power loss.
    if (!temp.flush() || ::fsync(temp.handle()) != 0) {
        return false;
    }
    const QByteArray tempName = QFile::encodeName(temp.fileName());
    const Publish published = publishNoReplace(tempName, QFile::encodeName(to));
    if (published == Publish::TargetExists) {
        return true; // a copy appeared in the data folder meanwhile: it wins, the legacy file stays
    }
    if (published != Publish::Done) {
        return false;
    }
    // The copy now is the target file, so the temporary object must no longer try to delete it.
    temp.setAutoRemove(false);
    // If the source cannot be removed, the result is false although the target is complete, and
    // the caller logs a warning.
    return QFile::remove(from);
}

} // namespace

void moveLegacyFile(const QString& from, const QString& to)
{
    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well; a
    // broken link is still an entry to move.
    if (!QFileInfo::exists(from) && !QFileInfo(from).isSymLink()) {
        return;
    }
    // A dangling link at the target also occupies the name and is left alone.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
        return;
    }
    QDir().mkpath(QFileInfo(to).absolutePath());

    bool moved = false;
    switch (publishNoReplace(QFile::encodeName(from), QFile::encodeName(to))) {
    case Publish::Done:
    // Something took the name after the check above. That counts as settled: the existing file is
    // kept, the source stays and no warning is logged.
    case Publish::TargetExists:
        moved = true;
        break;
    // The usual case is a target on another file system, where a file cannot simply be given a new
    // name.
    case Publish::Unsupported:
        moved = copyThenPublish(from, to);
        break;
    case Publish::Failed:
        break;
    }
    if (!moved) {
        qWarning() << "migrateLegacyUserData: failed to move" << from << "to" << to;
    }
}

void migrateLegacyUserData()
{
    const QDir dataDir(AppPaths::appDataDirectory());
    QDir legacyDir(dataDir.path());
    // cdUp fails when the parent folder does not exist, and then there is nothing to move.
    if (!legacyDir.cdUp() || !legacyDir.exists()) {
        return;
    }
    if (!dataDir.exists()) {
        QDir().mkpath(dataDir.path());
    }

    // The names are collected before the first move, so the loop does not walk a folder that is
    // changing under it.
    const QStringList logFiles =
        legacyDir.entryList({QStringLiteral("dalv_log.txt"), QStringLiteral("dalv_log.*.txt")},
                            QDir::Files, QDir::Unsorted);
    for (const QString& name : logFiles) {
        moveLegacyFile(legacyDir.filePath(name), dataDir.filePath(name));
    }

    // Migration has to run before settings are first written under this name in the data folder;
    // once that file exists, moveLegacyFile leaves the old one where it is.
    const QString settingsName = QLatin1String(AppPaths::kDisplayName) + QStringLiteral(".ini");
    moveLegacyFile(legacyDir.filePath(settingsName), dataDir.filePath(settingsName));
}
