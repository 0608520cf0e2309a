/*
 * Serves a picture embedded in the application as a clip of one frame, through the same
 * IClipSource interface as other clips. The constructor picks the example's row, checks the
 * embedded picture against it and fills the static metadata; the read methods then hand out what
 * it prepared. No member changes after construction, so the readers need no lock. Frame numbers do
 * not affect the result, and the audio methods report no channels and write nothing.
 */
#include "BoundaryLayer/LookExampleClipSource.h"

#include "DalvLib/ErrorValue.h"

#include <QResource>

#include <algorithm>
#include <cstring>

namespace DalvQt {

namespace {

namespace M = DalvLib::Metadata;
namespace S = DalvLib::Sdk;

struct ExampleRow {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    S::ColorSpace colorSpace;
    S::ColorimetricDataSetIdentifier colorimetricData;
    const char* sensorName;
    bool secondGenerationTexture;
};

const ExampleRow& exampleRow(LookExampleClipSource::Example example)
{
    static const ExampleRow kTonra3{"LookExampleTonra3", 384, 267,
        {S::Primaries::Gamvo3, S::WhitePoint::D65, S::TransferCurve::Tonra3}, S::ColorimetricDataSetIdentifier::K3RevC,
        "Kavri III K2X", false};
    static const ExampleRow kTonra4{"LookExampleTonra4", 384, 264,
        {S::Primaries::Gamvo4, S::WhitePoint::D65, S::TransferCurve::Tonra4}, S::ColorimetricDataSetIdentifier::K4RevA,
        "Kavri IV 4:3", true};
    return example == LookExampleClipSource::Example::Tonra3 ? kTonra3 : kTonra4;
}

DalvLib::StaticMetadata exampleMetadata(const ExampleRow& row)
{
    DalvLib::StaticMetadata m;
    const std::int64_t w = row.width, h = row.height;
    m.application.pixelFormat = DalvLib::PixelFormat::RgbFloatInterleaved;
    m.imageSize.sampledRect = {h, 0, 0, w};
    m.imageSize.displayRect = {"", h, 0, 0, w};
    m.imageSize.storedSize = {h, w};
    m.projectRate.timebase = "24/1";
    m.color.sceneColorEncoding
        = {row.colorSpace.colorPrimaries, row.colorSpace.whitePoint, row.colorSpace.transferCurve};
    if (row.secondGenerationTexture)
        m.texture.textureGen2 = M::TextureGen2{};
    else
        m.texture.textureGen1 = M::TextureGen1{};
    m.whiteBalance.colorimetricDataSetIdentifier = row.colorimetricData;
    m.sensorDevice.sensorName = row.sensorName;
    m.clipInfo.clipDuration = 1;
    // The MXF part is optional and has to be created before the next line writes through it.
    m.mxfMetadata.emplace();
    m.mxfMetadata->nativePictureEssenceDescriptor.colorSpace = row.colorSpace;
    return m;
}

} // namespace

LookExampleClipSource::LookExampleClipSource(Example example)
{
    const ExampleRow& row = exampleRow(example);
    mName = row.name;
    mWidth = row.width;
    // Three floats of 4 bytes make 12 bytes a pixel: 384 x 267 gives 1230336 bytes and 384 x 264
    // gives 1216512.
    mImageSize = std::size_t{row.width} * row.height * 12;
    const QResource picture(QStringLiteral(":/images/") + QString::fromLatin1(row.name) + QStringLiteral(".rgbf"));
    // A compressed resource would hand out its compressed bytes, and a shorter one would let
    // readImage copy past its end, so both are refused like a missing picture.
    if (!picture.isValid() || picture.compressionAlgorithm() != QResource::NoCompression
        || picture.size() != static_cast<qint64>(mImageSize) || !picture.data())
        DALV_THROW(
            NOT_FOUND, "LookExampleClipSource: no embedded picture " << mName << " of " << mImageSize << " bytes");
    // The pointer outlives the local QResource because it leads to the registered resource data
    // itself; it stays valid as long as that resource stays registered.
    mPixels = picture.data();
    mStaticMetadata = exampleMetadata(row);
}

DalvLib::StaticMetadata LookExampleClipSource::getStaticMetadata()
{
    return mStaticMetadata;
}

std::vector<DalvLib::DynamicMetadata> LookExampleClipSource::getAllDynamicMetadata(
    const DalvLib::Input::CancellationToken&)
{
    return {getDynamicMetadata(0)};
}

// Asking for frame 7 also gives a record numbered 0. The pitch is one row in bytes: 384 x 12 =
// 4608.
DalvLib::DynamicMetadata LookExampleClipSource::getDynamicMetadata(std::uint64_t)
{
    DalvLib::DynamicMetadata record;
    record.frameNo = 0;
    record.pitch = std::uint64_t{mWidth} * 12;
    return record;
}

std::uint64_t LookExampleClipSource::getMetadataFrameCount()
{
    return 1;
}

bool LookExampleClipSource::hasStaticMetadata()
{
    return true;
}

// The metadata is written even when the image buffer was too small and stayed untouched, so
// callers need to size the buffer with getImageSize first.
void LookExampleClipSource::readFrame(std::uint64_t frame, DalvLib::span<std::uint8_t> image,
    DalvLib::span<DalvLib::span<std::uint8_t>> audio, DalvLib::DynamicMetadata& metadata)
{
    readImage(frame, image);
    readAudio(frame, audio);
    metadata = getDynamicMetadata(frame);
}

// Gives the example's name, not a file path, as a view into mName that is valid only while this
// object lives.
std::string_view LookExampleClipSource::getPath() const
{
    return mName;
}

std::uint16_t LookExampleClipSource::getAudioChannelCount()
{
    return 0;
}

void LookExampleClipSource::readAudio(std::uint64_t, DalvLib::span<DalvLib::span<std::uint8_t>>) { }

void LookExampleClipSource::readAudioChannel(std::uint64_t, std::uint16_t, DalvLib::span<std::uint8_t>) { }

std::size_t LookExampleClipSource::getAudioDataSize(std::uint64_t, std::uint16_t)
{
    return 0;
}

DalvLib::Input::AudioType LookExampleClipSource::getAudioType()
{
    return DalvLib::Input::AudioType::None;
}

void LookExampleClipSource::readImage(std::uint64_t, DalvLib::span<std::uint8_t> buffer)
{
    if (buffer.size() >= mImageSize)
        std::memcpy(buffer.data(), mPixels, mImageSize);
}

std::size_t LookExampleClipSource::getImageSize(std::uint64_t)
{
    return mImageSize;
}

std::uint64_t LookExampleClipSource::getFrameCount()
{
    return 1;
}

DalvLib::CodecFamily LookExampleClipSource::getCodecFamily()
{
    return DalvLib::CodecFamily::PixelImages;
}

} // namespace DalvQt
