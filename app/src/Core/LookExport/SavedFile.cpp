#include "Core/LookExport/SavedFile.h"

#include <QSaveFile>

#include <algorithm>

namespace SavedFile {

Outcome save(const QString& path, const std::uint8_t* data, std::size_t size)
{
    QSaveFile file(path);
    // Unbuffered: a buffered short write at the file size limit goes unnoticed by commit().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Outcome::OpenFailed;
    const char* bytes = reinterpret_cast<const char*>(data);
    std::size_t written = 0;
    // QIODevice::write takes a qint64; a huge buffer goes in parts.
    constexpr std::size_t kPart = std::size_t{1} << 30;
    while (written < size) {
        const std::size_t part = std::min(kPart, size - written);
        const qint64 n = file.write(bytes + written, static_cast<qint64>(part));
        if (n <= 0) {
            file.cancelWriting();
            return Outcome::WriteFailed;
        }
        written += static_cast<std::size_t>(n);
    }
    if (file.size() != static_cast<qint64>(size)) {
        file.cancelWriting();
        return Outcome::WriteFailed;
    }
    return file.commit() ? Outcome::Saved : Outcome::WriteFailed;
}

} // namespace SavedFile
