#include "BoundaryLayer/DalvLibUtils.h"

#include "BoundaryLayer/LibraryErrorTranslation.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/Output/JsonMetadataWriter.h"
#include "Utils/AppPaths.h"

#include <QDebug>
#include <QFileInfo>

#include <array>
#include <exception>
#include <sstream>

namespace DalvQt::DalvLibUtils {

namespace {

const char* const kApplicationName = "Ulvo Dalvren Viewer";

LibraryCodeMap clipCodes() { return {{DalvLib::ResultCode::TYPE_NOT_SUPPORTED, ErrorCode::DALVLIB_FILE_TYPE_NOT_SUPPORTED}}; }

std::unique_ptr<DalvLib::Input::IClipSource> openSource(const QString& path)
{
    return DalvLib::Input::ClipSourceFactory::instance().create(path.toStdString());
}

struct PlatformPair {
    GpuEnums::Platform gpu;
    DalvLib::Platform library;
};

constexpr std::array<PlatformPair, 4> kPlatforms = {{
    {GpuEnums::Platform::CPU, DalvLib::Platform::CPU},
    {GpuEnums::Platform::METAL, DalvLib::Platform::Metal},
    {GpuEnums::Platform::CUDA, DalvLib::Platform::CUDA},
    {GpuEnums::Platform::OPENCL, DalvLib::Platform::OpenCL},
}};

} // namespace

std::unique_ptr<DalvLib::Input::IClipSource> createClipSource(
    const QString& path, std::optional<DalvLib::Result>* failure)
{
    std::optional<DalvLib::Result> refusal;
    std::optional<DalvLib::Result> error;
    try {
        return translateLibraryCall(clipCodes(), __FILE__, __LINE__, [&] {
            try {
                return DalvLib::Input::ClipSourceFactory::instance().create(path.toStdString(), refusal);
            } catch (const DalvLib::ErrorValue& e) {
                error = static_cast<const DalvLib::Result&>(e);
                throw;
            } catch (const std::exception& e) {
                error = DalvLib::Result(DalvLib::ResultCode::UNKNOWN_EXCEPTION, e.what(), __FILE__, __LINE__);
                throw;
            }
        });
    } catch (const DalvQtErrorValue&) {
        if (failure != nullptr) {
            const bool declined = error && error->code() == DalvLib::ResultCode::TYPE_NOT_SUPPORTED && refusal;
            *failure = declined ? refusal : error;
        }
        return nullptr;
    }
}

void writeMetadataJson(const QString& clipPath, const QString& jsonPath, bool withFrames)
{
    translateLibraryCall(clipCodes(), __FILE__, __LINE__, [&] {
        const auto source = openSource(clipPath);
        DalvLib::StaticMetadata metadata = source->getStaticMetadata();
        const QFileInfo clip(clipPath);
        const QString mxfFileName = clip.suffix().compare(QLatin1String("mxf"), Qt::CaseInsensitive) == 0
                                        ? clip.fileName()
                                        : QString();
        DalvLib::IoUtils::makeMetadataJsonHeader(metadata.ulvoJsonHeader, mxfFileName.toStdString(), kApplicationName,
                                                 applicationTitle().toStdString());
        std::vector<DalvLib::DynamicMetadata> frames;
        if (withFrames) {
            const DalvLib::Input::CancellationToken never;
            frames = source->getAllDynamicMetadata(never);
        }
        DalvLib::Output::JsonMetadataWriter().writeFile(jsonPath.toStdString(), metadata, frames);
    });
}

FullClipMetadata loadFullClipMetadata(const QString& clipPath, const DalvLib::Input::CancellationToken& token)
{
    return translateLibraryCall(clipCodes(), __FILE__, __LINE__, [&] {
        const auto source = openSource(clipPath);
        const DalvLib::StaticMetadata metadata = source->getStaticMetadata();
        std::vector<DalvLib::DynamicMetadata> frames = source->getAllDynamicMetadata(token);
        if (token.isCancelled())
            return FullClipMetadata{};
        std::ostringstream text;
        DalvLib::Output::JsonMetadataWriter().write(text, metadata, frames);
        return FullClipMetadata{QString::fromStdString(text.str()), std::move(frames)};
    });
}

DalvLib::Platform toLibraryPlatform(GpuEnums::Platform platform)
{
    for (const PlatformPair& pair : kPlatforms) {
        if (pair.gpu == platform)
            return pair.library;
    }
    qWarning() << "Unknown GPU platform!";
    return DalvLib::Platform::CPU;
}

GpuEnums::Platform toGpuPlatform(DalvLib::Platform platform)
{
    for (const PlatformPair& pair : kPlatforms) {
        if (pair.library == platform)
            return pair.gpu;
    }
    qWarning() << "Unknown GPU platform!";
    return GpuEnums::Platform::CPU;
}

} // namespace DalvQt::DalvLibUtils
