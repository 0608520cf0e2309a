#pragma once

#include "Presentation/MetadataBrowser/MetadataEnums.h"

#include <QByteArray>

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
// Entries of the fixed list and distinct keys of the table.
std::size_t listSize();
std::size_t keyCount();

} // namespace MetadataKeyFormats

} // namespace DalvQt
