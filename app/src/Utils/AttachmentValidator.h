#pragma once

#include "Presentation/DropArea/DropAreaAttachment.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Checks an attached file before it leaves the application: a regular file (a link is judged by
// what it points to), a name of safe characters, an allowed suffix, a MIME type detected from the
// contents (refined by the name) that fits the suffix, and the size limit. Type and size are read from one opened descriptor, so a file
// removed or swapped during the checks is judged as it then is. Never throws; any thread.
class AttachmentValidator {
public:
    // Suffixes are compared lower-cased; a maximum of 0 or less means no limit.
    AttachmentValidator(const QStringList& allowedSuffixes, qint64 maxBytes);

    // Empties attachment.message, or sets it to the first failed check; sets attachment.size once
    // the type fits.
    void validate(DropAreaAttachment& attachment) const;
    QStringList allowedSuffixes() const;

    static bool isSafeFileName(const QString& name);
    static bool mimeMatchesSuffix(const QString& suffix, const QString& mimeName);

private:
    QSet<QString> mAllowedSuffixes;
    qint64 mMaxBytes;
};
