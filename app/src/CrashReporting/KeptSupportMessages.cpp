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
#include <unistd.h>

namespace {

const QString kKeptMessageFile = QStringLiteral("message.json");
const QString kKeptLogFolder = QStringLiteral("log");
const QString kKeptTempPrefix = QStringLiteral(".tmp-");
const QString kKeptClaimMark = QStringLiteral(".sending-");
// A temporary folder this old was left by a write that never finished.
constexpr qint64 kKeptStaleTempSeconds = 60 * 60;

QString keptClaimPid()
{
    return QString::number(::getpid());
}

// True when the process that made a claim has ended.
bool keptClaimerEnded(const QString& pid)
{
    bool ok = false;
    const qlonglong value = pid.toLongLong(&ok);
    if (!ok || value <= 0 || value > 0x7fffffff) {
        return true;
    }
    return ::kill(static_cast<pid_t>(value), 0) != 0 && errno == ESRCH;
}

bool writeKeptFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// A plain regular file, not a link, at most maxBytes long.
bool isPlainKeptFile(const QFileInfo& info, qint64 maxBytes)
{
    return !info.isSymLink() && info.isFile() && info.size() <= maxBytes;
}

// The newest maxBytes of the log.
bool copyKeptLogTail(const QString& from, const QString& to, qint64 maxBytes)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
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

KeptSupportMessages::KeptSupportMessages(QString folder)
    : mFolder(std::move(folder))
{
}

QString KeptSupportMessages::claimedPath(const QString& id) const
{
    return QDir(mFolder).filePath(id + kKeptClaimMark + keptClaimPid());
}

QString KeptSupportMessages::write(const Message& message) const
{
    // Named by time, so that a plain sort gives the order they were kept in.
    const QString id = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString temp = QDir(mFolder).filePath(kKeptTempPrefix + id);
    if (!QDir().mkpath(mFolder) || !QDir().mkdir(temp)) {
        qWarning().noquote() << "Support message cannot be kept in" << mFolder;
        return {};
    }
    const auto fail = [&temp](const QString& what) {
        qWarning().noquote() << "Support message cannot be kept:" << what;
        removeKeptFolder(temp);
        return QString();
    };

    QJsonArray names;
    qint64 total = 0;
    for (const QString& path : message.attachmentPaths) {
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
        const QByteArray bytes = source.read(room + 1);
        if (bytes.size() > room) {
            qWarning().noquote() << "Support attachment left out, it no longer fits the total size:" << info.fileName();
            continue;
        }
        total += bytes.size();
        const QString slot = QString::number(names.size() + 1);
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
    const QString claimed = claimedPath(id);
    if (!QDir().rename(temp, claimed)) {
        return fail(QStringLiteral("it cannot be put in place"));
    }
    return claimed;
}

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
        if (AttachmentValidator::isSafeFileName(name) && inside(path)
            && isPlainKeptFile(QFileInfo(path), SupportAttachments::kMaxTotalBytes)) {
            validator.validate(attachment);
        } else {
            attachment.message = QStringLiteral("not a copy kept with the message");
        }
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
    if (message.includeDiagnostics && inside(log) && isPlainKeptFile(QFileInfo(log), kMaxLogBytes)) {
        message.logPath = log;
    }
    return message;
}

QString KeptSupportMessages::release(const QString& claimed) const
{
    const QString name = QFileInfo(claimed).fileName();
    const qsizetype mark = name.lastIndexOf(kKeptClaimMark);
    const QString id = mark > 0 ? name.left(mark) : QString();
    if (id.isEmpty() || !QDir().rename(claimed, QDir(mFolder).filePath(id))) {
        return {};
    }
    return id;
}

void KeptSupportMessages::remove(const QString& claimed) const
{
    if (!removeKeptFolder(claimed)) {
        qWarning().noquote() << "Support message sent, but its kept copy cannot be removed:" << claimed;
    }
}

QString KeptSupportMessages::claim(const QString& id) const
{
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.'))) {
        return {};
    }
    const QString claimed = claimedPath(id);
    return QDir().rename(QDir(mFolder).filePath(id), claimed) ? claimed : QString();
}

QString KeptSupportMessages::claimLooseFile(const QString& fileName) const
{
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
    const QString claimed = claimedPath(id);
    if (!QDir().rename(temp, claimed)) {
        QDir().rename(QDir(temp).filePath(kKeptMessageFile), QDir(mFolder).filePath(fileName));
        removeKeptFolder(temp);
        return {};
    }
    return claimed;
}

QString KeptSupportMessages::claimNext() const
{
    const QDir folder(mFolder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList candidates;
    for (const QFileInfo& entry :
        folder.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString name = entry.fileName();
        if (name.startsWith(kKeptTempPrefix)) {
            if (entry.lastModified().secsTo(now) > kKeptStaleTempSeconds) {
                removeKeptFolder(entry.filePath());
            }
            continue;
        }
        candidates << name;
    }
    for (const QString& name : candidates) {
        const QFileInfo entry(folder.filePath(name));
        if (!entry.isDir() || entry.isSymLink()) {
            if (name.endsWith(QLatin1String(".json")) && entry.isFile() && !entry.isSymLink()) {
                const QString claimed = claimLooseFile(name);
                if (!claimed.isEmpty()) {
                    return claimed;
                }
            }
            continue;
        }
        const qsizetype mark = name.lastIndexOf(kKeptClaimMark);
        if (mark < 0) {
            const QString claimed = claim(name);
            if (!claimed.isEmpty()) {
                return claimed;
            }
            continue;
        }
        const QString pid = name.mid(mark + kKeptClaimMark.size());
        if (pid != keptClaimPid() && keptClaimerEnded(pid)) {
            const QString claimed = claimedPath(name.left(mark));
            if (QDir().rename(entry.filePath(), claimed)) {
                return claimed;
            }
        }
    }
    return {};
}
