/*
 * Keeps support messages as folders on disk and hands each to one sender at a time through renames
 * and file locks. A new message is built in a temporary folder, which is then locked and renamed
 * to its claimed name; from there it is read, and either released under its plain id or removed. A
 * later sender walks the folder in name order and claims waiting, loose or abandoned messages. The
 * names on disk are the state: ".tmp-" in front means unfinished or being deleted, ".sending-"
 * with a pid means claimed, and a bare id means waiting.
 */
#include "CrashReporting/KeptSupportMessages.h"

#include "CrashReporting/SupportAttachments.h"
#include "Utils/AppPaths.h"
#include "Utils/AttachmentValidator.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

namespace {

const QString kKeptMessageFile = QStringLiteral("message.json");
const QString kKeptLogFolder = QStringLiteral("log");
// The leading dot matters: claim() refuses ids that start with one, so a temporary folder cannot
// be claimed by name.
const QString kKeptTempPrefix = QStringLiteral(".tmp-");
// Stands between id and pid: message "a" claimed by process 42 is the folder "a.sending-42".
const QString kKeptClaimMark = QStringLiteral(".sending-");
const QString kKeptClaimLockFile = QStringLiteral("claim.lock");
// A temporary folder this old was left by a write that never finished.
constexpr qint64 kKeptStaleTempSeconds = 60 * 60;

// The pid keeps the claimed names of different processes apart; it decides who owns a claim only
// where the file system gives no locks.
QString keptClaimPid()
{
    return QString::number(::getpid());
}

// True when the process of that pid has ended. Only a guess when locks are not available: the pid may
// have been given to another process since.
bool keptClaimerEnded(const QString& pid)
{
    bool ok = false;
    const qlonglong value = pid.toLongLong(&ok);
    // Zero and negative values would make kill() address process groups, and a value above the
    // 32-bit range would change in the cast to pid_t. Such text names no claimer, so the claim
    // counts as abandoned.
    if (!ok || value <= 0 || value > 0x7fffffff) {
        return true;
    }
    // Signal 0 delivers nothing and only tests for the process. Just ESRCH means that it has
    // ended; a refusal for lack of permission still proves that it exists.
    return ::kill(static_cast<pid_t>(value), 0) != 0 && errno == ESRCH;
}

// Held lets a claim go ahead, Busy and Failed stop it, and Unsupported leaves the decision to the
// rename and the pid in the name.
enum class ClaimLock {
    Held, // locked by this call
    Busy, // another open file holds the lock: its claimer lives
    Unsupported, // the file system gives no locks
    Failed, // the file cannot be opened (the folder is gone, for one)
};

// Opens (creating it) and locks the claim file of a message folder, without waiting. *lock is the
// descriptor when Held, else -1.
ClaimLock lockClaimFile(const QString& folder, int* lock)
{
    *lock = -1;
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(kKeptClaimLockFile));
    // O_NOFOLLOW makes a link in place of the lock file fail to open. O_CLOEXEC keeps a started
    // program from inheriting the descriptor, which would hold the lock after this process closed
    // its own.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return ClaimLock::Failed;
    }
    int result = 0;
    do {
        // The lock belongs to this open file, not to the process, so a second attempt from the
        // same process is also told Busy.
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        *lock = fd;
        return ClaimLock::Held;
    }
    // Saved first because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? ClaimLock::Busy : ClaimLock::Unsupported;
}

bool writeKeptFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile puts the file in place only at commit(), so a failed or short write leaves no
    // partial file under the final name.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// A plain regular file, not a link, at most maxBytes long.
bool isPlainKeptFile(const QFileInfo& info, qint64 maxBytes)
{
    // The link test is needed because isFile() and size() describe the target of a link.
    return !info.isSymLink() && info.isFile() && info.size() <= maxBytes;
}

// The newest maxBytes of the log.
bool copyKeptLogTail(const QString& from, const QString& to, qint64 maxBytes)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    // With a limit of 16 MiB, a 20 MiB log is read from 4 MiB on and a 10 MiB log from its start.
    // The bounded read below also holds when the log grows meanwhile.
    if (in.size() > maxBytes && !in.seek(in.size() - maxBytes)) {
        return false;
    }
    return writeKeptFile(to, in.read(maxBytes));
}

bool removeKeptFolder(const QString& path)
{
    return QDir(path).removeRecursively();
}

} // namespace

// Takes ownership of the descriptor and closes it in drop(); -1 stands for a claim without a lock.
KeptSupportMessages::Claim::Claim(QString path, int lock)
    : mPath(std::move(path))
    , mLock(lock)
{
}

// The source is left empty with descriptor -1, so its destructor does not close the lock that has
// moved here.
KeptSupportMessages::Claim::Claim(Claim&& other) noexcept
    : mPath(std::exchange(other.mPath, QString()))
    , mLock(std::exchange(other.mLock, -1))
{
}

KeptSupportMessages::Claim& KeptSupportMessages::Claim::operator=(Claim&& other) noexcept
{
    // Without this test, moving a claim onto itself would close its own lock and clear its path.
    if (this != &other) {
        drop();
        mPath = std::exchange(other.mPath, QString());
        mLock = std::exchange(other.mLock, -1);
    }
    return *this;
}

KeptSupportMessages::Claim::~Claim()
{
    drop();
}

void KeptSupportMessages::Claim::drop()
{
    // Closing the descriptor releases the lock. The folder keeps its present name, so one still
    // under a claimed name can be taken over by claimNext().
    if (mLock >= 0) {
        ::close(mLock);
    }
    mLock = -1;
    mPath.clear();
}

KeptSupportMessages::KeptSupportMessages(QString folder)
    : mFolder(std::move(folder))
{
}

QString KeptSupportMessages::claimedPath(const QString& id) const
{
    return QDir(mFolder).filePath(id + kKeptClaimMark + keptClaimPid());
}

KeptSupportMessages::Claim KeptSupportMessages::claimFolder(const QString& folder, const QString& id) const
{
    int lock = -1;
    const ClaimLock state = lockClaimFile(folder, &lock);
    // Unsupported passes through with lock -1; the rename alone then decides which process gets
    // the folder.
    if (state == ClaimLock::Busy || state == ClaimLock::Failed) {
        return {};
    }
    // The lock is taken before the rename, so the claim is never seen unlocked under its new name.
    Claim claimed(claimedPath(id), lock);
    // If the rename fails, returning destroys the local claim and so closes the lock just taken.
    if (folder != claimed.path() && !QDir().rename(folder, claimed.path())) {
        return {};
    }
    return claimed;
}

KeptSupportMessages::Claim KeptSupportMessages::write(const Message& message) const
{
    // Named by time, so that a plain sort gives the order they were kept in.
    const QString id = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString temp = QDir(mFolder).filePath(kKeptTempPrefix + id);
    if (!QDir().mkpath(mFolder) || !QDir().mkdir(temp)) {
        qWarning().noquote() << "Support message cannot be kept in" << mFolder;
        return {};
    }
    // Each failure after the temporary folder exists goes through here, so that no half-written
    // message stays behind.
    const auto fail = [&temp](const QString& what) {
        qWarning().noquote() << "Support message cannot be kept:" << what;
        removeKeptFolder(temp);
        return Claim();
    };

    QJsonArray names;
    qint64 total = 0;
    for (const QString& path : message.attachmentPaths) {
        // Counts the copies made, not the paths given, so an unreadable file does not use up a
        // place.
        if (names.size() >= SupportAttachments::kMaxFiles) {
            break;
        }
        const QFileInfo info(path);
        QFile source(path);
        if (!info.isFile() || !source.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "Support attachment left out, it cannot be read:" << info.fileName();
            continue;
        }
        // One byte past the room left tells a file that grew beyond it.
        const qint64 room = SupportAttachments::kMaxTotalBytes - total;
        // After 3 MiB of copies the room is 2 MiB: a file of exactly 2 MiB is kept, and one byte
        // more leaves it out. The total then stays as it was, so a smaller file later in the list
        // can still fit.
        const QByteArray bytes = source.read(room + 1);
        if (bytes.size() > room) {
            qWarning().noquote() << "Support attachment left out, it no longer fits the total size:" << info.fileName();
            continue;
        }
        total += bytes.size();
        // The slot is the position in the names array plus one, which read() relies on. If the
        // second of three files is skipped, the third goes into "2". A folder for each copy also
        // lets two files share a name.
        const QString slot = QString::number(names.size() + 1);
        // A source that cannot be read is skipped, but a copy that cannot be written gives up the
        // whole message.
        if (!QDir(temp).mkdir(slot)
            || !writeKeptFile(QDir(temp).filePath(slot + QLatin1Char('/') + info.fileName()), bytes)) {
            return fail(QStringLiteral("the copy of an attachment cannot be written"));
        }
        names.append(info.fileName());
    }
    if (message.includeDiagnostics && !message.logPath.isEmpty() && QFileInfo(message.logPath).isFile()) {
        if (!QDir(temp).mkdir(kKeptLogFolder)
            || !copyKeptLogTail(message.logPath,
                QDir(temp).filePath(kKeptLogFolder + QLatin1Char('/') + QLatin1String(AppPaths::kLogFileName)),
                kMaxLogBytes)) {
            return fail(QStringLiteral("the copy of the log cannot be written"));
        }
    }
    const QJsonObject kept{{QStringLiteral("message"), message.message}, {QStringLiteral("email"), message.email},
        {QStringLiteral("name"), message.name}, {QStringLiteral("includeDiagnostics"), message.includeDiagnostics},
        {QStringLiteral("attachments"), names}};
    if (!writeKeptFile(QDir(temp).filePath(kKeptMessageFile), QJsonDocument(kept).toJson(QJsonDocument::Compact))) {
        return fail(QStringLiteral("its text cannot be written"));
    }
    // The folder goes straight from its temporary name to the claimed one, so no other process
    // sees it as waiting before release() is called.
    Claim claimed = claimFolder(temp, id);
    if (claimed.isEmpty()) {
        return fail(QStringLiteral("it cannot be put in place"));
    }
    return claimed;
}

// Nothing is returned when the message file is missing, too large or no JSON object. A bad
// attachment or log is only left out, and the rest of the message is still returned.
std::optional<KeptSupportMessages::Message> KeptSupportMessages::read(const QString& claimed) const
{
    const QDir folder(claimed);
    const QFileInfo messageFile(folder.filePath(kKeptMessageFile));
    if (!isPlainKeptFile(messageFile, kMaxMessageFileBytes)) {
        return std::nullopt;
    }
    QFile file(messageFile.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxMessageFileBytes));
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject kept = document.object();
    Message message;
    // A field that is missing or of the wrong type reads as an empty string, or as false for the
    // flag.
    message.message = kept.value(QStringLiteral("message")).toString();
    message.email = kept.value(QStringLiteral("email")).toString();
    message.name = kept.value(QStringLiteral("name")).toString();
    message.includeDiagnostics = kept.value(QStringLiteral("includeDiagnostics")).toBool();

    // Only the copies in this folder (no link leads out of it), each checked as the form checks a file.
    const QString root = QFileInfo(claimed).canonicalFilePath() + QLatin1Char('/');
    const auto inside = [&root](const QString& path) {
        const QString real = QFileInfo(path).canonicalFilePath();
        return root.size() > 1 && !real.isEmpty() && real.startsWith(root);
    };
    const AttachmentValidator validator(allowedAttachmentSuffixes(), 0);
    const QJsonArray names = kept.value(QStringLiteral("attachments")).toArray();
    qint64 total = 0;
    for (qsizetype i = 0; i < names.size() && i < SupportAttachments::kMaxFiles; ++i) {
        const QString name = names.at(i).toString();
        const QString path = folder.filePath(QString::number(i + 1) + QLatin1Char('/') + name);
        DropAreaAttachment attachment{path, 0, {}, {}, false};
        // The validator sees only a path that has passed the name, location and plain-file tests.
        // From here on, an empty attachment.message means accepted.
        if (AttachmentValidator::isSafeFileName(name) && inside(path)
            && isPlainKeptFile(QFileInfo(path), SupportAttachments::kMaxTotalBytes)) {
            validator.validate(attachment);
        } else {
            attachment.message = QStringLiteral("not a copy kept with the message");
        }
        // Only accepted files count: with 3 MiB taken, another 3 MiB file is left out, while a 1
        // MiB file after it still fits.
        if (attachment.message.isEmpty() && total + attachment.size > SupportAttachments::kMaxTotalBytes) {
            attachment.message = QStringLiteral("beyond the total size");
        }
        if (!attachment.message.isEmpty()) {
            qWarning().noquote() << "Kept support attachment left out:" << name << "-" << attachment.message;
            continue;
        }
        total += attachment.size;
        message.attachmentPaths << path;
    }
    const QString log = folder.filePath(kKeptLogFolder + QLatin1Char('/') + QLatin1String(AppPaths::kLogFileName));
    // A log that is missing or fails a test leaves logPath empty, which means no log.
    if (message.includeDiagnostics && inside(log) && isPlainKeptFile(QFileInfo(log), kMaxLogBytes)) {
        message.logPath = log;
    }
    return message;
}

QString KeptSupportMessages::release(Claim& claim) const
{
    const QString name = QFileInfo(claim.path()).fileName();
    // "a.sending-42" gives the id "a". An empty claim has no mark, so it gives no id and nothing
    // is renamed.
    const qsizetype mark = name.lastIndexOf(kKeptClaimMark);
    const QString id = mark > 0 ? name.left(mark) : QString();
    // Renamed before the lock goes, so no one takes it over under the claimed name meanwhile.
    if (id.isEmpty() || !QDir().rename(claim.path(), QDir(mFolder).filePath(id))) {
        return {};
    }
    claim.drop();
    return id;
}

// Expects a claim that holds a folder. The lock is kept until the deletion has been tried.
bool KeptSupportMessages::remove(Claim& claim) const
{
    // Out of the claimed name first: a folder half removed, its lock file gone, is no claim to take over.
    const QString doomed = QDir(mFolder).filePath(kKeptTempPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // If the rename fails, the folder is deleted where it is. What a partial deletion leaves under
    // the temporary name is cleared by claimNext() once it is old enough.
    const bool removed = removeKeptFolder(QDir().rename(claim.path(), doomed) ? doomed : claim.path());
    claim.drop();
    return removed;
}

KeptSupportMessages::Claim KeptSupportMessages::claim(const QString& id) const
{
    // An id must be a single plain name: a slash could lead out of the folder, and the dot test
    // covers ".." as well as temporary folders.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.'))) {
        return {};
    }
    return claimFolder(QDir(mFolder).filePath(id), id);
}

KeptSupportMessages::Claim KeptSupportMessages::claimLooseFile(const QString& fileName) const
{
    // Only the last suffix goes: "a.b.json" gives the id "a.b".
    const QString id = QFileInfo(fileName).completeBaseName();
    const QString temp = QDir(mFolder).filePath(kKeptTempPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (id.isEmpty() || !QDir().mkdir(temp)) {
        return {};
    }
    // The rename is the claim: only one process moves the file.
    if (!QDir().rename(QDir(mFolder).filePath(fileName), QDir(temp).filePath(kKeptMessageFile))) {
        removeKeptFolder(temp);
        return {};
    }
    Claim claimed = claimFolder(temp, id);
    if (claimed.isEmpty()) {
        // The file must be moved back before the folder is removed, or the message would be
        // deleted with it.
        QDir().rename(QDir(temp).filePath(kKeptMessageFile), QDir(mFolder).filePath(fileName));
        removeKeptFolder(temp);
    }
    return claimed;
}

KeptSupportMessages::Claim KeptSupportMessages::claimNext() const
{
    // Ids begin with their UTC time, so the listing by name puts the oldest of them first.
    const QDir folder(mFolder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList candidates;
    for (const QFileInfo& entry :
        folder.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString name = entry.fileName();
        if (name.startsWith(kKeptTempPrefix)) {
            // A younger folder may still be in use by another process: at 3600 seconds it stays,
            // at 3601 it is removed.
            if (entry.lastModified().secsTo(now) > kKeptStaleTempSeconds) {
                removeKeptFolder(entry.filePath());
            }
            continue;
        }
        // Claiming waits for the second loop, so old temporary folders are cleared even when the
        // first candidate is claimed at once.
        candidates << name;
    }
    for (const QString& name : candidates) {
        const QFileInfo entry(folder.filePath(name));
        // isDir() follows links, so a link to a folder needs the second test to be passed over.
        if (!entry.isDir() || entry.isSymLink()) {
            if (name.endsWith(QLatin1String(".json")) && entry.isFile() && !entry.isSymLink()) {
                Claim claimed = claimLooseFile(name);
                if (!claimed.isEmpty()) {
                    return claimed;
                }
            }
            continue;
        }
        const qsizetype mark = name.lastIndexOf(kKeptClaimMark);
        if (mark < 0) {
            Claim claimed = claim(name);
            if (!claimed.isEmpty()) {
                return claimed;
            }
            continue;
        }
        // Claimed: taken over unless its claimer still holds the lock. Where there are no locks, the
        // claimer's pid is all there is to go by.
        int lock = -1;
        const ClaimLock state = lockClaimFile(entry.filePath(), &lock);
        const QString pid = name.mid(mark + kKeptClaimMark.size());
        // A lock that was obtained proves the claimer gone, whatever the pid. Without locks, this
        // process's own pid counts as alive, because the claim may belong to another of its
        // threads.
        if (state == ClaimLock::Busy || state == ClaimLock::Failed
            || (state == ClaimLock::Unsupported && (pid == keptClaimPid() || !keptClaimerEnded(pid)))) {
            continue;
        }
        // The new name carries this process's pid: "a.sending-42" taken over by process 77 becomes
        // "a.sending-77".
        Claim claimed(claimedPath(name.left(mark)), lock);
        // The names are equal when the ended claimer had the same pid as this process; no rename
        // is needed then.
        if (entry.filePath() == claimed.path() || QDir().rename(entry.filePath(), claimed.path())) {
            return claimed;
        }
    }
    return {};
}
