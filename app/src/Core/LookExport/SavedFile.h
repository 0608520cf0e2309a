#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// Writes a whole file through a temporary file beside it and a rename (QSaveFile), so a failed write
// never damages an earlier file at the path and never leaves a partial one. Missing folders are not
// created. Any thread.
namespace SavedFile {

enum class Outcome { Saved, OpenFailed, WriteFailed };

Outcome save(const QString& path, const std::uint8_t* data, std::size_t size);

} // namespace SavedFile
