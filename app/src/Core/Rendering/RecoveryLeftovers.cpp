#include "Core/Rendering/RecoveryLeftovers.h"

#include "Core/Rendering/RecoveryOutputName.h"
#include "Utils/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RecoveryLeftovers {

namespace {

// ".<base>_recovered[_N].XXXXXX.mxf": the hidden file of a job writing "<base>_recovered[_N].mxf".
const QRegularExpression& jobFileName()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+_recovered(?:_[0-9]+)?)\\.[A-Za-z0-9]{6}(\\.mxf)$"));
    return pattern;
}

bool isRegularFile(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QString keepAsPartial(const QString& jobFile, const QString& finalPath)
{
    for (int n = 1; n <= RecoveryOutputName::kMaxSuffix; ++n) {
        const QString candidate = RecoveryOutputName::partialPath(finalPath, n);
        switch (FileUtils::publishNoReplace(QFile::encodeName(jobFile).toStdString(),
                                            QFile::encodeName(candidate).toStdString())) {
        case FileUtils::Publish::Done:
            return candidate;
        case FileUtils::Publish::TargetExists:
            continue;
        case FileUtils::Publish::Unsupported:
        case FileUtils::Publish::Failed:
            return {};
        }
    }
    return {};
}

} // namespace

Swept sweep(const QString& folder)
{
    Swept swept;
    const QDir dir(folder);
    const QStringList hidden = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : hidden) {
        const QRegularExpressionMatch job = jobFileName().match(name);
        if (!job.hasMatch())
            continue;
        const QString jobPath = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(jobPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        // Held by a job that is alive (here or on another machine), or a file system without locks: kept.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        static const QRegularExpression writerSuffix(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
        for (const QString& other : hidden) {
            if (other.size() <= name.size() + 1 || !other.startsWith(QLatin1Char('.')) ||
                other.mid(1, name.size()) != name || !writerSuffix.match(other.mid(1 + name.size())).hasMatch())
                continue;
            const QString writerPath = dir.filePath(other);
            if (isRegularFile(writerPath) && ::unlink(QFile::encodeName(writerPath).constData()) == 0)
                swept.removed << writerPath;
        }
        if (info.st_size == 0) {
            if (::unlink(QFile::encodeName(jobPath).constData()) == 0)
                swept.removed << jobPath;
        } else {
            const QString finalPath = dir.filePath(job.captured(1) + job.captured(2));
            const QString kept = keepAsPartial(jobPath, finalPath);
            if (!kept.isEmpty())
                swept.kept << kept;
        }
        ::close(fd);
    }
    return swept;
}

} // namespace RecoveryLeftovers
