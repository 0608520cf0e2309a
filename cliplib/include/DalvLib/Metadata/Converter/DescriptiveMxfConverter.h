#pragma once

#include "DalvLib/StaticMetadata.h"

#include "ulvomxf/metadata.h"

#include <memory>

// A clip's descriptive metadata sets and the MXF library's descriptive item list, both ways. Each set's
// JSON text goes through the library's record of the set first and the JSON library when that fails.
// Stateless, one thread per call; warnings and errors go to the log listener.
namespace DalvLib::DescriptiveMxfConverter {

// Adds every readable set of the list to metadata; nothing is cleared first. Texts that no tier reads
// are kept in failedJsonStrings; an item whose title or media type is not ASCII is skipped with a
// warning. Throws ErrorValue for a list count above its slots or an ancillary device type the library
// record should not hold.
void toStaticMetadata(const ulvomxf_descriptive_metadata_t& list, StaticMetadata& metadata);

// Releases every slot's payload array, then the list. Accepts null.
void freeMxfDescriptiveMetadata(ulvomxf_descriptive_metadata_t* list) noexcept;

struct DescriptiveMetadataDeleter {
    void operator()(ulvomxf_descriptive_metadata_t* list) const noexcept { freeMxfDescriptiveMetadata(list); }
};
using DescriptiveMetadataPtr = std::unique_ptr<ulvomxf_descriptive_metadata_t, DescriptiveMetadataDeleter>;

// One item per present set, in a fixed order, each payload owned by the list. Throws ErrorValue (the
// list built so far is freed): more items than the list's slots, more frame-line rectangles than the
// library takes, values without an MXF form, or a set neither tier can write.
DescriptiveMetadataPtr toMxf(const StaticMetadata& metadata);

} // namespace DalvLib::DescriptiveMxfConverter
