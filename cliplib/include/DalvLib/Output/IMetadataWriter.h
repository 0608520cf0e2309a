#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Span.h"
#include "DalvLib/StaticMetadata.h"

#include <ostream>
#include <string_view>

namespace DalvLib::Output {

// Writes a clip's metadata as one document, to a file or a stream. Failures throw ErrorValue.
class IMetadataWriter {
public:
    virtual ~IMetadataWriter() = default;

    virtual void writeFile(std::string_view path, const StaticMetadata& sm, span<const DynamicMetadata> frames) = 0;
    virtual void writeStaticFile(std::string_view path, const StaticMetadata& sm) = 0;
    virtual void writeDynamicFile(std::string_view path, span<const DynamicMetadata> frames,
                                  const Metadata::UlvoJsonHeader& header) = 0;
    virtual void write(std::ostream& out, const StaticMetadata& sm, span<const DynamicMetadata> frames) = 0;
    virtual void writeStatic(std::ostream& out, const StaticMetadata& sm) = 0;
    virtual void writeDynamic(std::ostream& out, span<const DynamicMetadata> frames,
                              const Metadata::UlvoJsonHeader& header) = 0;
};

} // namespace DalvLib::Output
