#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DalvQt::Look {

// One LUT of a batch look export.
struct LookExportLut {
    // UTF-8 path of the cube file.
    std::string lutPath;
    // DalvQt::Types::ColorSpace the LUT renders into; CS_Undefined when none was chosen.
    std::int32_t colorSpace = 17;
    // Type identifier of the metadata file that travels with the LUT; empty when none.
    std::string metadataTypeId;
    // UTF-8 path of that metadata file (an AMF zip); empty when none.
    std::string metadataPath;

    bool operator==(const LookExportLut&) const = default;
};

// The display LUTs of custom colour management.
struct LookExportDrtPair {
    LookExportLut sdr;
    LookExportLut hdr;

    bool operator==(const LookExportDrtPair&) const = default;
};

// One batch export: the archive to write and the LUTs whose combinations become its look files.
struct LookExportJob {
    std::string outputPath;
    // Creative LUTs in the order the user listed them.
    std::vector<LookExportLut> cmtLuts;
    // None (Ulvo colour management) or, from the panel, exactly one pair.
    std::vector<LookExportDrtPair> drtLuts;

    bool operator==(const LookExportJob&) const = default;
};

} // namespace DalvQt::Look
