#include "BoundaryLayer/ClipInfoFactory.h"

#include "BoundaryLayer/Caches/IClipCache.h"
#include "BoundaryLayer/LookDescriptorUtils.h"
#include "BoundaryLayer/SdkConfigHandler.h"
#include "Core/Clip/ProResClipInfo.h"
#include "Core/Clip/UlvoClipInfo.h"
#include "DalvLib/MetadataUtils.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace DalvQt {

namespace {

using DalvLib::CodecFamily;
using Types::ColorSpace;

// The file name up to its first ".".
QString nameFromPath(const QString& path)
{
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

double parseFrameRate(const std::string& text)
{
    if (text.empty()) {
        throw std::invalid_argument("Empty frame rate string");
    }
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return std::stod(text);
    }
    const double numerator = std::stod(text.substr(0, slash));
    const double denominator = std::stod(text.substr(slash + 1));
    if (denominator == 0.0) {
        throw std::invalid_argument("Division by zero in frame rate string");
    }
    return numerator / denominator;
}

void fillColorSpaces(CodecFamily family, const DalvLib::StaticMetadata& metadata, ClipDescription& description)
{
    if (family == CodecFamily::ProRes) {
        description.tonraEncoding = Types::CS_Undefined;
        description.defaultViewerColorSpace = Types::Video_REC709;
        if (metadata.mxfMetadata && metadata.mxfMetadata->nativePictureEssenceDescriptor.colorSpace) {
            const ColorSpace recorded
                = toDalvQtColorSpace(*metadata.mxfMetadata->nativePictureEssenceDescriptor.colorSpace);
            description.tonraEncoding = recorded;
            description.defaultViewerColorSpace = recorded;
        }
        return;
    }
    const DalvLib::Metadata::SceneColorEncoding& scene = metadata.color.sceneColorEncoding;
    const ColorSpace encoding = toDalvQtColorSpace(DalvLib::Sdk::ColorSpace{
        scene.sceneColorEncodingPrimaries, scene.sceneColorEncodingWhitePoint, scene.sceneColorEncodingTransferCurve});
    description.tonraEncoding = encoding;
    if (encoding == Types::Tonra_WideGamut_V4) {
        description.defaultViewerColorSpace = Types::Tonra_WideGamut_V4;
    } else if (encoding == Types::Tonra_WideGamut_V3) {
        description.defaultViewerColorSpace = Types::Video_REC709;
    } else {
        description.defaultViewerColorSpace = Types::CS_Undefined;
    }
}

} // namespace

ClipInfoFactory::ClipInfoFactory(IClipCache* clipCache, QObject* parent)
    : QObject(parent)
    , mClipCache(clipCache)
{
}

ClipInfoFactory::~ClipInfoFactory() = default;

double ClipInfoFactory::frameRateFromText(const std::string& text)
{
    try {
        return parseFrameRate(text);
    } catch (const std::exception& e) {
        throw std::runtime_error("Invalid frame rate format: " + text + " - " + e.what());
    }
}

IClipInfo* ClipInfoFactory::createClipInfo(const QString& path)
{
    const std::shared_ptr<ExtendedClipSource> source = mClipCache->getClipSource(path);
    if (!source) {
        return nullptr;
    }
    const DalvLib::StaticMetadata metadata = mClipCache->getStaticMetadata(path);
    const CodecFamily family = source->getCodecFamily();

    ClipDescription description;
    description.staticMetadata = metadata;
    if (metadata.descriptiveMetadataSets.slateInfo) {
        description.name = QString::fromStdString(metadata.descriptiveMetadataSets.slateInfo->clipName);
    }
    if (description.name.isEmpty()) {
        description.name = nameFromPath(path);
    }
    description.path = path;
    // A negative start frame number is no frame number; it counts from 0.
    description.startFrameNumber
        = static_cast<std::uint64_t>(std::max<std::int64_t>(metadata.clipInfo.clipStartFrameNumber, 0));
    description.frameCount = source->getFrameCount();
    description.frameSequence = path.contains(QStringLiteral("%07d"));
    const DalvLib::Metadata::VideoCodec codec = metadata.clipInfo.videoCodec;
    description.ignoresCameraSettings = (codec == DalvLib::Metadata::VideoCodec::UlvorawVrx
                                            || codec == DalvLib::Metadata::VideoCodec::UlvorawUncompressed)
        && metadata.sensorDevice.colorFilterArrayLayout == DalvLib::Sdk::ColorFilterArrayLayout::None;
    if (family == CodecFamily::UlvorawVrx) {
        description.codecFlagA = true;
    } else if (family == CodecFamily::UlvocoreCbe || family == CodecFamily::UlvocoreVbe) {
        description.codecFlagB = true;
    }
    fillColorSpaces(family, metadata, description);
    // The stored numbers are 64-bit; a size takes their low 32 bits, like the frame lines.
    description.storedSize = QSize(
        static_cast<int>(metadata.imageSize.storedSize.width), static_cast<int>(metadata.imageSize.storedSize.height));
    description.displaySize = QSize(static_cast<int>(metadata.imageSize.displayRect.width),
        static_cast<int>(metadata.imageSize.displayRect.height));
    try {
        description.frameRate = frameRateFromText(metadata.projectRate.timebase);
    } catch (const std::exception& e) {
        qWarning() << e.what();
    }
    SdkConfigHandler::appendFrameLines(metadata, description.frameLines);
    // Channel names are a help to the channel choice: a source that cannot read them shows numbers only.
    try {
        for (const std::string& name : source->getAudioChannelNames())
            description.soundChannelNames << QString::fromStdString(name);
    } catch (const std::exception& e) {
        qWarning() << "Sound channel names not read:" << e.what();
        description.soundChannelNames.clear();
    }

    switch (family) {
    case CodecFamily::UlvorawUncompressed:
    case CodecFamily::UlvorawVrx:
    case CodecFamily::UlvocoreCbe:
    case CodecFamily::UlvocoreVbe:
        return new UlvoClipInfo(description);
    case CodecFamily::ProRes:
        return new ProResClipInfo(description);
    default:
        return nullptr;
    }
}

} // namespace DalvQt
