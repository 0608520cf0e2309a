#include "Core/LookExport/CdlFileService.h"

#include "Core/LookExport/SavedFile.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Look/CdlFiles.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace CdlFileService {

namespace {

// A CDL document is a few kilobytes; anything far larger is not one, and is not read into memory.
constexpr qint64 kMaxCdlFileBytes = 16 * 1024 * 1024;

} // namespace

std::optional<DalvLib::Sdk::Cdl> readCdl(const QString& path, QString* reason)
{
    const auto refuse = [reason](const QString& why) -> std::optional<DalvLib::Sdk::Cdl> {
        if (reason != nullptr)
            *reason = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    const QString tooLarge = QStringLiteral("The file is larger than %1 MB.").arg(kMaxCdlFileBytes / (1024 * 1024));
    if (file.size() > kMaxCdlFileBytes) {
        qWarning() << "CdlFileService: CDL file too large" << path << file.size();
        return refuse(tooLarge);
    }
    const QByteArray bytes = file.read(kMaxCdlFileBytes + 1);
    if (bytes.size() > kMaxCdlFileBytes) {
        qWarning() << "CdlFileService: CDL file too large" << path << bytes.size();
        return refuse(tooLarge);
    }
    try {
        return DalvLib::Look::readCdl(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    } catch (const DalvLib::ErrorValue& e) {
        qWarning() << "CdlFileService: failed to parse CDL file" << path << e.what();
        QString text = QString::fromUtf8(e.message());
        if (text.startsWith(QLatin1String("CDL: ")))
            text.remove(0, 5);
        return refuse(text);
    } catch (const std::exception& e) {
        qWarning() << "CdlFileService: failed to parse CDL file" << path << e.what();
        return refuse(QString::fromUtf8(e.what()));
    }
}

bool writeCdl(const DalvLib::Sdk::Cdl& cdl, const QString& writerName, const QString& inputDescription,
    const QString& description, const QString& path)
{
    // The correction is named after the file, so that tools selecting one by id find it.
    const std::vector<std::uint8_t> bytes = DalvLib::Look::writeCdl(cdl, writerName.toStdString(),
        inputDescription.toStdString(), description.toStdString(), QFileInfo(path).completeBaseName().toStdString());
    switch (SavedFile::save(path, bytes.data(), bytes.size())) {
    case SavedFile::Outcome::Saved:
        return true;
    case SavedFile::Outcome::OpenFailed:
        qWarning() << "CdlFileService: failed to open CDL file for writing" << path;
        return false;
    case SavedFile::Outcome::WriteFailed:
        break;
    }
    qWarning() << "CdlFileService: failed to write CDL file" << path;
    return false;
}

} // namespace CdlFileService
