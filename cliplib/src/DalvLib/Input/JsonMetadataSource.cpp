/*
 * Serves clip metadata from a JSON document that is read and converted once, in the constructor;
 * the getters only hand out copies. The path may name the document itself or a directory that
 * holds a metadata.json.
 */
#include "DalvLib/Input/JsonMetadataSource.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/Input/FileReader.h"
#include "DalvLib/JsonMetadataConverter.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace DalvLib::Input {

namespace {

std::string documentPath(std::string_view path)
{
    // A failed lookup counts as no directory; the path is then opened as a file, which reports the
    // error.
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(path), ec))
        return std::string(path);
    std::string document(path);
    if (document.empty() || document.back() != '/')
        document += '/';
    return document + "metadata.json";
}

std::string readDocument(const std::string& path)
{
    FileReader reader(path);
    if (!reader)
        throw ErrorValue(reader.lastError());
    // The size is the one at opening, so bytes appended later are not read.
    std::string text(static_cast<std::size_t>(reader.size()), '\0');
    reader.read(text.data(), text.size());
    if (!reader)
        throw ErrorValue(reader.lastError());
    // A file that shrank since it was opened keeps only what was read.
    text.resize(static_cast<std::size_t>(reader.gcount()));
    return text;
}

} // namespace

struct JsonMetadataSource::Impl {
    std::optional<StaticMetadata> staticMetadata;
    std::vector<DynamicMetadata> frames;
};

JsonMetadataSource::JsonMetadataSource(std::string_view path, bool readFrames, bool strict)
    : mImpl(std::make_unique<Impl>())
{
    const std::string text = readDocument(documentPath(path));
    try {
        // Filled apart from mImpl, so a failed conversion leaves no half-filled metadata behind.
        StaticMetadata metadata;
        JsonMetadataConverter::staticFromJson(text, metadata);
        mImpl->staticMetadata = std::move(metadata);
    } catch (const ErrorValue& e) {
        if (e.code() == ResultCode::INVALID_FORMAT)
            DALV_LOG(Error, e.message());
        // Without strict the source is still usable for its frames, and getStaticMetadata throws
        // when called.
        if (strict)
            throw;
    }
    // Outside the try, so an error in the frames is thrown even without strict.
    if (readFrames)
        mImpl->frames = JsonMetadataConverter::dynamicFromJson(text);
}

JsonMetadataSource::~JsonMetadataSource() = default;

StaticMetadata JsonMetadataSource::getStaticMetadata()
{
    if (!mImpl->staticMetadata)
        DALV_THROW(NOT_FOUND, "JSON metadata source has no static metadata");
    return *mImpl->staticMetadata;
}

std::vector<DynamicMetadata> JsonMetadataSource::getAllDynamicMetadata(const CancellationToken&)
{
    return mImpl->frames;
}

DynamicMetadata JsonMetadataSource::getDynamicMetadata(std::uint64_t frame)
{
    // The index is the position in the document, whatever number the record itself holds. Without
    // readFrames there are no frames and each index fails.
    if (frame >= mImpl->frames.size())
        DALV_THROW(INVALID_VALUE, "Frame number not found");
    return mImpl->frames[frame];
}

std::uint64_t JsonMetadataSource::getMetadataFrameCount()
{
    return mImpl->frames.size();
}

bool JsonMetadataSource::hasStaticMetadata()
{
    return mImpl->staticMetadata.has_value();
}

} // namespace DalvLib::Input
