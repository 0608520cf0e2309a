#include "Presentation/FileSystem/MountedVolumes.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <mutex>
#include <optional>
#include <utility>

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

// The prefixes under which mounts are volumes of the drives tree.
QStringList volumePrefixes()
{
    const QString user = qEnvironmentVariable("USER");
    QStringList prefixes{QStringLiteral("/media"), QStringLiteral("/mnt")};
    if (!user.isEmpty() && !user.contains(QLatin1Char('/')))
        prefixes << QStringLiteral("/run/media/") + user;
    return prefixes;
}

bool isVolumeCandidate(const QString& root, const QStringList& prefixes)
{
    for (const QString& prefix : prefixes)
        if (isUnder(root, prefix))
            return true;
    return false;
}

// The kernel's mount table of this process; empty when it cannot be read.
QByteArray systemTable()
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    return table.open(QIODevice::ReadOnly) ? table.readAll() : QByteArray();
}

QStringList systemMountPoints()
{
    return mountPointsOf(systemTable());
}

// Only the volume candidates are asked (statfs): a stalled mount elsewhere holds no listing.
bool isReadyMount(const QString& root)
{
    const QStorageInfo storage(root);
    return storage.isValid() && storage.isReady();
}

QStringList systemVolumes()
{
    const QStringList prefixes = volumePrefixes();
    QStringList volumes;
    for (const QString& root : systemMountPoints())
        if (isVolumeCandidate(root, prefixes) && isReadyMount(root))
            volumes << root;
    return volumes;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

namespace {

// "id parent major:minor root mount-point options ...": the id and the fifth field, octal escapes for space,
// tab, newline and backslash decoded; nothing for a line that names no mount point.
std::optional<std::pair<QByteArray, QString>> mountOf(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 5 || !fields[4].startsWith('/'))
        return std::nullopt;
    const QByteArray& escaped = fields[4];
    QByteArray point;
    point.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '\\' && i + 3 < escaped.size()) {
            const QByteArray digits = escaped.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3 && value > 0 && value < 256) {
                point += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        point += c;
    }
    return std::pair{fields[0], QString::fromUtf8(point)};
}

} // namespace

QStringList mountPointsOf(const QByteArray& mountinfo)
{
    QStringList points;
    for (const QByteArray& line : mountinfo.split('\n'))
        if (const auto mount = mountOf(line))
            points << mount->second;
    return points;
}

MountIds mountIdsOf(const QByteArray& mountinfo)
{
    MountIds ids;
    // Later lines are mounted on top of earlier ones at the same point.
    for (const QByteArray& line : mountinfo.split('\n'))
        if (const auto mount = mountOf(line))
            ids.insert(QDir::cleanPath(mount->second), mount->first);
    return ids;
}

MountIds mountIds()
{
    return mountIdsOf(systemTable());
}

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
    const QStringList prefixes = volumePrefixes();
    for (const QString& root : systemMountPoints())
        mounts.insert(QDir::cleanPath(root), !isVolumeCandidate(root, prefixes) || isReadyMount(root));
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
