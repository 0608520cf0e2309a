#pragma once

#include "DalvLib/JsonMetadataConverter.h"
#include "DalvLib/Output/IMetadataWriter.h"

namespace DalvLib::Output {

// The metadata JSON document of a clip, built by JsonMetadataConverter and written in one piece. A file
// is created or replaced: the text goes into a hidden file beside it that is renamed onto the path once
// written and closed, so a failed conversion or write leaves an existing file as it was (a device or a
// pipe is written in place). A file that cannot be created gives INVALID_STATE "Can't write, file not
// open. " with the system text; a failing write or close gives FILE_IO_ERROR. No lock, no state but the
// options.
class JsonMetadataWriter : public IMetadataWriter {
public:
    // JSON_ERROR when a maximum string size below 4 is set.
    explicit JsonMetadataWriter(const JsonOutputOptions& options = {});

    void writeFile(std::string_view path, const StaticMetadata& sm, span<const DynamicMetadata> frames) override;
    void writeStaticFile(std::string_view path, const StaticMetadata& sm) override;
    // Strings are written whole: the options apply only to documents with static metadata.
    void writeDynamicFile(std::string_view path, span<const DynamicMetadata> frames,
                          const Metadata::UlvoJsonHeader& header) override;
    // One string insertion each; the stream is not flushed.
    void write(std::ostream& out, const StaticMetadata& sm, span<const DynamicMetadata> frames) override;
    void writeStatic(std::ostream& out, const StaticMetadata& sm) override;
    void writeDynamic(std::ostream& out, span<const DynamicMetadata> frames,
                      const Metadata::UlvoJsonHeader& header) override;

private:
    JsonOutputOptions mOptions;
};

} // namespace DalvLib::Output
