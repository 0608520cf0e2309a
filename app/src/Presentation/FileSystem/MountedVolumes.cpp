#include "Presentation/FileSystem/MountedVolumes.h"

#include <QDir>
#include <QStorageInfo>

#include <mutex>

namespace MountedVolumes {

namespace {

// The provider is set on the GUI thread and read by the watcher's thread.
std::mutex& providerMutex()
{
    static std::mutex instance;
    return instance;
}

std::function<QStringList()>& provider()
{
    static std::function<QStringList()> instance;
    return instance;
}

std::function<QStringList()> currentProvider()
{
    const std::lock_guard lock(providerMutex());
    return provider();
}

bool isUnder(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

QStringList systemVolumes()
{
    const QString user = qEnvironmentVariable("USER");
    QStringList prefixes{QStringLiteral("/media"), QStringLiteral("/mnt")};
    if (!user.isEmpty() && !user.contains(QLatin1Char('/')))
        prefixes << QStringLiteral("/run/media/") + user;
    QStringList volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        if (!storage.isValid() || !storage.isReady())
            continue;
        const QString root = storage.rootPath();
        for (const QString& prefix : prefixes) {
            if (isUnder(root, prefix)) {
                volumes << root;
                break;
            }
        }
    }
    return volumes;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

QStringList list()
{
    const std::function<QStringList()> fake = currentProvider();
    QStringList volumes = fake ? fake() : systemVolumes();
    for (QString& volume : volumes)
        volume = QDir::cleanPath(volume);
    volumes.removeDuplicates();
    volumes.sort();
    return volumes;
}

QString commonParent(const QStringList& volumes)
{
    if (volumes.isEmpty())
        return QStringLiteral("/");
    QString common = parentOf(volumes.first());
    for (const QString& volume : volumes) {
        while (common != QLatin1String("/") && !isUnder(parentOf(volume), common))
            common = parentOf(common);
    }
    return common;
}

bool isOnVolumePath(const QString& path, const QStringList& volumes)
{
    for (const QString& volume : volumes) {
        if (isUnder(path, volume) || isUnder(volume, path))
            return true;
    }
    return false;
}

void setProvider(std::function<QStringList()> provider_)
{
    const std::lock_guard lock(providerMutex());
    provider() = std::move(provider_);
}

} // namespace MountedVolumes
