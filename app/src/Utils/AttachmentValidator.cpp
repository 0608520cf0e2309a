#include "Utils/AttachmentValidator.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kMissing = QStringLiteral("File does not exist.");
const QString kUnreadable = QStringLiteral("File cannot be read.");

// Closes the descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : mFd(fd) {}
    ~Descriptor()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return mFd; }

private:
    int mFd;
};

// O_NONBLOCK: a FIFO swapped in after the first check must not block the open.
int openForReading(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// The type by name and contents. The database's own default match takes the name alone when one
// type claims the suffix, so a PNG named .txt would pass as text; here the contents decide, and the
// name's type is kept only where it refines them (JSON is text) or the file is empty.
QString detectedMimeType(const QString& fileName, QIODevice& contents)
{
    const QMimeDatabase database;
    const QMimeType byContent = database.mimeTypeForData(&contents);
    const QList<QMimeType> byName = database.mimeTypesForFileName(fileName);
    if (byContent.name() == QLatin1String("application/x-zerosize"))
        return byName.isEmpty() ? byContent.name() : byName.first().name();
    if (byContent.isDefault())
        return byContent.name();
    for (const QMimeType& type : byName) {
        if (type.inherits(byContent.name()))
            return type.name();
    }
    return byContent.name();
}

} // namespace

AttachmentValidator::AttachmentValidator(const QStringList& allowedSuffixes, qint64 maxBytes)
    : mMaxBytes(maxBytes)
{
    for (const QString& suffix : allowedSuffixes)
        mAllowedSuffixes.insert(suffix.toLower());
}

void AttachmentValidator::validate(DropAreaAttachment& attachment) const
{
    attachment.message.clear();
    const QFileInfo info(attachment.path);
    if (!info.exists() || !info.isFile()) {
        attachment.message = kMissing;
        return;
    }
    if (!isSafeFileName(info.fileName())) {
        attachment.message = QStringLiteral("Filename contains unsafe characters.");
        return;
    }
    const QString suffix = info.suffix().toLower();
    if (!mAllowedSuffixes.contains(suffix)) {
        attachment.message = QStringLiteral("Unsupported file type. Allowed types: ") +
                             allowedSuffixes().join(QStringLiteral(", "));
        return;
    }

    const Descriptor fd(openForReading(attachment.path));
    if (fd.get() < 0) {
        attachment.message = errno == ENOENT || errno == ENOTDIR ? kMissing : kUnreadable;
        return;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        attachment.message = kMissing;
        return;
    }
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        attachment.message = kUnreadable;
        return;
    }
    const QString mimeName = detectedMimeType(info.fileName(), file);
    if (!mimeMatchesSuffix(suffix, mimeName)) {
        attachment.message = QStringLiteral("MIME type '%1' does not match file extension '%2'.").arg(mimeName, suffix);
        return;
    }
    attachment.size = qint64(status.st_size);
    if (mMaxBytes > 0 && attachment.size > mMaxBytes) {
        attachment.message = QStringLiteral("File is too large. Maximum allowed size is %1 MB.")
                                 .arg(double(mMaxBytes) / 1048576.0, 0, 'f', 0);
    }
}

QStringList AttachmentValidator::allowedSuffixes() const { return QStringList(mAllowedSuffixes.begin(), mAllowedSuffixes.end()); }

bool AttachmentValidator::isSafeFileName(const QString& name)
{
    // Anchored at the very end: a plain "$" would also match before a trailing line feed.
    static const QRegularExpression safe(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.\\- ]+")));
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    if (name.contains(QLatin1String("..")))
        return false;
    return safe.match(name).hasMatch();
}

bool AttachmentValidator::mimeMatchesSuffix(const QString& suffix, const QString& mimeName)
{
    if (suffix.isEmpty())
        return true;
    if (suffix == QLatin1String("txt"))
        return mimeName.startsWith(QLatin1String("text/"));
    if (suffix == QLatin1String("json"))
        return mimeName == QLatin1String("application/json");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("png"))
        return mimeName.startsWith(QLatin1String("image/"));
    return false;
}
