#include "Presentation/FileSystem/MountedVolumes.h"

#include <QDir>
#include <QStorageInfo>

#include <mutex>

namespace MountedVolumes {

namespace {

// The provider is set on the GUI thread and read by the watcher's thread. The three are never destroyed:
// a watcher's thread left with a stalled read may use them while the statics go at exit.
std::mutex& providerMutex()
{
    static auto* instance = new std::mutex;
    return *instance;
}

std::function<QStringList()>& provider()
{
    static auto* instance = new std::function<QStringList()>;
    return *instance;
}

std::function<QStringList()> currentProvider()
{
    const std::lock_guard lock(providerMutex());
    return provider();
}

std::function<MountTable()>& tableProvider()
{
    static auto* instance = new std::function<MountTable()>;
    return *instance;
}

std::function<MountTable()> currentTableProvider()
{
    const std::lock_guard lock(providerMutex());
    return tableProvider();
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

MountTable mountTable()
{
    const std::function<MountTable()> fake = currentTableProvider();
    MountTable mounts;
    if (fake) {
        const MountTable faked = fake();
        for (auto mount = faked.constBegin(); mount != faked.constEnd(); ++mount)
            mounts.insert(QDir::cleanPath(mount.key()), mount.value());
        return mounts;
    }
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes())
        mounts.insert(QDir::cleanPath(storage.rootPath()), storage.isValid() && storage.isReady());
    return mounts;
}

bool isReady(const MountTable& mounts, const QString& path)
{
    qsizetype longest = -1;
    bool ready = true;
    for (auto mount = mounts.constBegin(); mount != mounts.constEnd(); ++mount) {
        if (mount.key().size() > longest && isUnder(path, mount.key())) {
            longest = mount.key().size();
            ready = mount.value();
        }
    }
    return ready;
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

void setMountTableProvider(std::function<MountTable()> provider_)
{
    const std::lock_guard lock(providerMutex());
    tableProvider() = std::move(provider_);
}

} // namespace MountedVolumes
