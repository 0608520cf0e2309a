#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Support messages kept in one folder until the report client has stored them for sending. Each
// message is a folder of its own: "message.json" (text, address, name, the diagnostics flag and the
// attachment names), the attachment copies in "1/" to "3/" and the log copy in "log/". A message is
// written under a temporary name and appears whole; whoever sends it first renames it to a name of
// its own (a claim), so two instances never send one message twice. The claimer holds a lock on the
// file "claim.lock" in the folder for as long as its `Claim` lives; the system drops the lock when the
// process ends, so a claim without a held lock (left by a process that ended, whatever its pid, or by
// an older version, which took no lock) is taken over. The folder's contents are outside bytes:
// everything is checked when read. Any thread; each call works on the disk only.
class KeptSupportMessages {
public:
    // A message folder this process has claimed; moving it keeps the lock, destroying it drops the lock
    // (the folder may then be taken over).
    class Claim {
    public:
        Claim() = default;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        ~Claim();

        bool isEmpty() const { return mPath.isEmpty(); }
        const QString& path() const { return mPath; }

    private:
        friend class KeptSupportMessages;
        Claim(QString path, int lock);
        void drop();

        QString mPath;
        int mLock = -1; // the open, locked claim file; -1 when the file system gave no lock
    };

    struct Message {
        QString message;
        QString email;
        QString name;
        bool includeDiagnostics = false;
        QStringList attachmentPaths;
        QString logPath; // empty: no log
    };

    // Beyond the form's bounds: the message text with its fields, and the log (rotated at 10 MB).
    static constexpr qint64 kMaxMessageFileBytes = 1024 * 1024;
    static constexpr qint64 kMaxLogBytes = 16 * 1024 * 1024;

    explicit KeptSupportMessages(QString folder);

    // Writes the message with copies of its attachments (the first three, while their total stays
    // within the form's limit) and of the log at message.logPath (its newest kMaxLogBytes), claimed
    // by this process. The claim, or empty (with a warning) when it could not be written.
    Claim write(const Message& message) const;
    // The message in a claimed folder, naming only its copies that pass the form's checks again;
    // nothing when it is not a readable message.
    std::optional<Message> read(const QString& claimed) const;
    // Puts a claimed message back for a later start and gives up the claim; its id, or empty when the
    // folder could not be renamed (the claim is then kept).
    QString release(Claim& claim) const;
    // Removes the claimed folder and gives up the claim; false when something of it stays.
    bool remove(Claim& claim) const;
    // Claims the waiting message of that id; empty when it is gone or another process has it.
    Claim claim(const QString& id) const;
    // Claims the oldest waiting message, or one whose claimer no longer holds it; empty when there is none.
    Claim claimNext() const;

private:
    QString claimedPath(const QString& id) const;
    // Locks the claim file in `folder` and renames the folder to the claimed name of `id`.
    Claim claimFolder(const QString& folder, const QString& id) const;
    // A loose "<name>.json" of an earlier version, moved into a folder of its own.
    Claim claimLooseFile(const QString& fileName) const;

    QString mFolder;
};
