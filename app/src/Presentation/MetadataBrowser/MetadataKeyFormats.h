#pragma once

#include "Presentation/MetadataBrowser/MetadataEnums.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

namespace DalvQt {

struct MetadataKeyFormat {
    MetadataEnums::Format format;
    MetadataEnums::Unit unit;
};

// The display format and unit of every known metadata key (UTF-8, case-sensitive). Read-only; any thread.
namespace MetadataKeyFormats {

std::optional<MetadataKeyFormat> lookup(const QByteArray& key);
// The same table by Qt text, without a UTF-8 conversion (the per-row lookups of the tree and its proxy).
std::optional<MetadataKeyFormat> lookup(const QString& key);
inline std::optional<MetadataKeyFormat> lookup(const char* key)
{
    return lookup(QByteArray(key));
}
// Entries of the fixed list and distinct keys of the table.
std::size_t listSize();
std::size_t keyCount();

} // namespace MetadataKeyFormats

} // namespace DalvQt
