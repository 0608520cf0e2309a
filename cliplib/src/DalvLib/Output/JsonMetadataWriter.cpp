#include "DalvLib/Output/JsonMetadataWriter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Output/FileWriter.h"
#include "Output/PendingFile.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace DalvLib::Output {

namespace {

void writeThrough(FileWriter& file, const std::string& text)
{
    file.write(text.data(), text.size());
    if (!file.good())
        throw ErrorValue(file.status());
    file.close();
    if (!file.good())
        throw ErrorValue(file.status());
}

void writeText(std::string_view path, const std::string& text)
{
    const std::string target(path);
    // A device or a pipe is written in place (nothing there to keep); a folder fails to open.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        FileWriter file(target);
        writeThrough(file, text);
        return;
    }
    // Into a hidden file beside the target, renamed onto it once whole: a failed write leaves the
    // earlier document as it was.
    int error = 0;
    PendingFile pending(target, error);
    if (error != 0)
        DALV_THROW(INVALID_STATE, "Can't write, file not open. FileWriter '" << target << "': " << std::strerror(error));
    FileWriter file(pending.path());
    writeThrough(file, text);
    pending.commit();
}

} // namespace

JsonMetadataWriter::JsonMetadataWriter(const JsonOutputOptions& options) : mOptions(options)
{
    if (mOptions.maxStringSize && *mOptions.maxStringSize < 4)
        DALV_THROW(JSON_ERROR, "Max string size for JSON values must be at least '4'");
}

void JsonMetadataWriter::writeFile(std::string_view path, const StaticMetadata& sm, span<const DynamicMetadata> frames)
{
    writeText(path, JsonMetadataConverter::metadataToJson(sm, frames, mOptions));
}

void JsonMetadataWriter::writeStaticFile(std::string_view path, const StaticMetadata& sm)
{
    writeText(path, JsonMetadataConverter::staticToJson(sm, mOptions));
}

void JsonMetadataWriter::writeDynamicFile(std::string_view path, span<const DynamicMetadata> frames,
                                          const Metadata::UlvoJsonHeader& header)
{
    writeText(path, JsonMetadataConverter::dynamicToJson(frames, header));
}

void JsonMetadataWriter::write(std::ostream& out, const StaticMetadata& sm, span<const DynamicMetadata> frames)
{
    out << JsonMetadataConverter::metadataToJson(sm, frames, mOptions);
}

void JsonMetadataWriter::writeStatic(std::ostream& out, const StaticMetadata& sm)
{
    out << JsonMetadataConverter::staticToJson(sm, mOptions);
}

void JsonMetadataWriter::writeDynamic(std::ostream& out, span<const DynamicMetadata> frames,
                                      const Metadata::UlvoJsonHeader& header)
{
    out << JsonMetadataConverter::dynamicToJson(frames, header);
}

} // namespace DalvLib::Output
