#pragma once

#include "DalvLib/Sdk/LookDescriptor.h"

#include <QString>

#include <optional>

// ASC CDL files (.cdl) for the colour panel: the bytes between the look library's CDL reader and
// writer and the file system. Failures give none or false with a warning in the log. Stateless; GUI
// thread.
namespace CdlFileService {

// The values of the first ColorCorrection; none when the file cannot be opened (nothing logged), is
// too large or does not parse (a warning each). Then reason, when given, gets a sentence for the user.
std::optional<DalvLib::Sdk::Cdl> readCdl(const QString& path, QString* reason = nullptr);
// The ColorCorrection's id is the file's complete base name. Replaces the file through a temporary
// file and a rename: false, with a warning and no partial file,
// when it cannot be opened, written or committed. Missing folders are not created.
bool writeCdl(const DalvLib::Sdk::Cdl& cdl, const QString& writerName, const QString& inputDescription,
    const QString& description, const QString& path);

} // namespace CdlFileService
