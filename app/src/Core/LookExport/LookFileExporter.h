#pragma once

#include "Utils/Result.h"

#include "DalvLib/Sdk/LookDescriptor.h"

#include <QString>

#include <cstdint>
#include <vector>

// A look as a look file: Qvk4 (".qvk4"), Qvk4c (".qvk4c", with its display-rendering pair and optional
// AMF metadata zips) or Zorv (".zorv"); the kind comes from the look library. Stateless; GUI thread.
// The file goes through a temporary file and a rename: a failed write keeps an earlier file.
namespace LookFileExporter {

// The metadata type id of an AMF metadata zip attached to a display-rendering LUT.
inline constexpr const char* kAmfZipMetadataTypeId = "ulvo.id.dalvccm-amfzip";

// The suffix, with its dot, exportLook would write; empty when the look cannot be written. Never throws.
QString fileExtension(const DalvLib::Sdk::LookDescriptor& look);
// attachMetadataZips, then writeLookFile. Never throws.
DalvQt::Result exportLook(const DalvLib::Sdk::LookDescriptor& look, const std::vector<std::uint8_t>& sdrMetadataZip,
    const std::vector<std::uint8_t>& hdrMetadataZip, const QString& path);
DalvQt::Result writeLookFile(const DalvLib::Sdk::LookDescriptor& look, const QString& path);
// The copy that is serialised: an ordinary look not on a Tonra3 source gets its source as target, one
// on a Tonra3 source that ends in a log encoding gets Rec.709 (so a Tonra3 look is always a Zorv look);
// a file name of another kind than the colour spaces give gets the suffix of theirs.
DalvLib::Sdk::LookDescriptor prepareDescriptor(const DalvLib::Sdk::LookDescriptor& look);
// A copy whose display-rendering LUTs carry the non-empty zips (SDR, HDR) with kAmfZipMetadataTypeId.
DalvLib::Sdk::LookDescriptor attachMetadataZips(const DalvLib::Sdk::LookDescriptor& look,
    const std::vector<std::uint8_t>& sdrMetadataZip, const std::vector<std::uint8_t>& hdrMetadataZip);

} // namespace LookFileExporter
