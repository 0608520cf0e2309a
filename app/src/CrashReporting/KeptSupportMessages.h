#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Support messages kept in one folder until the report client has stored them for sending. Each
// message is a folder of its own: "message.json" (text, address, name, the diagnostics flag and the
// attachment names), the attachment copies in "1/" to "3/" and the log copy in "log/". A message is
// written under a temporary name and appears whole; whoever sends it first renames it to a name of
// its own (a claim), so two instances never send one message twice. A claim left by a process that
// ended is taken over. The folder's contents are outside bytes: everything is checked when read.
// Any thread; each call works on the disk only.
class KeptSupportMessages {
public:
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
    // by this process. The claimed folder, or empty (with a warning) when it could not be written.
    QString write(const Message& message) const;
    // The message in a claimed folder, naming only its copies that pass the form's checks again;
    // nothing when it is not a readable message.
    std::optional<Message> read(const QString& claimed) const;
    // Puts a claimed message back for a later start; its id, or empty when it stays claimed.
    QString release(const QString& claimed) const;
    void remove(const QString& claimed) const;
    // Claims the waiting message of that id; empty when it is gone or another process has it.
    QString claim(const QString& id) const;
    // Claims the oldest waiting message; empty when there is none.
    QString claimNext() const;

private:
    QString claimedPath(const QString& id) const;
    // A loose "<name>.json" of an earlier version, moved into a folder of its own.
    QString claimLooseFile(const QString& fileName) const;

    QString mFolder;
};
