#include "DalvLib/Output/ProResWriter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Input/Compare.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/ToString.h"
#include "Output/ProResEncoder/ProResEncoderApple.h"

#include <limits>

namespace DalvLib::Output {

namespace {

Sdk::Primaries clipPrimaries(const StaticMetadata& sm)
{
    if (sm.mxfMetadata && sm.mxfMetadata->nativePictureEssenceDescriptor.colorSpace)
        return sm.mxfMetadata->nativePictureEssenceDescriptor.colorSpace->colorPrimaries;
    return sm.color.sceneColorEncoding.sceneColorEncodingPrimaries;
}

} // namespace

struct ProResWriter::Impl {
    std::unique_ptr<IClipFileWriter> writer;
    std::unique_ptr<ProResEncoderApple> encoder;
    Metadata::VideoCodec codec = Metadata::VideoCodec::AppleProRes422;
    StaticMetadata outputMetadata;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

ProResWriter::ProResWriter(std::unique_ptr<IClipFileWriter> fileWriter, Metadata::VideoCodec videoCodec)
    : mImpl(std::make_unique<Impl>())
{
    mImpl->encoder = std::make_unique<ProResEncoderApple>(videoCodec);
    if (!fileWriter)
        DALV_THROW(INVALID_ARGUMENT, "ProResWriter: underlying file writer must not be null");
    mImpl->writer = std::move(fileWriter);
    mImpl->codec = videoCodec;
}

ProResWriter::~ProResWriter() = default;

void ProResWriter::open(const StaticMetadata& sm)
{
    Impl& w = *mImpl;
    if (!sm.application.pixelFormat || *sm.application.pixelFormat != PixelFormat::AYCbCrUShortInterleaved)
        DALV_THROW(UNKNOWN_ERROR, "Invalid PixelFormat: " << ToString(sm.application.pixelFormat.value_or(PixelFormat::None)));
    // The platform encoder takes 32-bit signed sizes.
    const Metadata::Dimensions& size = sm.imageSize.storedSize;
    constexpr std::int64_t kMaxSide = std::numeric_limits<std::int32_t>::max();
    if (size.width <= 0 || size.height <= 0 || size.width > kMaxSide || size.height > kMaxSide)
        DALV_THROW(INVALID_VALUE, "ProResWriter: invalid image size: " << size.width << " x " << size.height);
    w.width = static_cast<std::uint32_t>(size.width);
    w.height = static_cast<std::uint32_t>(size.height);

    StaticMetadata out = sm;
    out.application.pixelFormat.reset();
    out.clipInfo.ulvoRawPictureEssenceCoding.reset();
    out.clipInfo.videoCodec = w.codec;
    if (!out.mxfMetadata)
        out.mxfMetadata.emplace();
    Metadata::NativePictureEssenceDescriptor& descriptor = out.mxfMetadata->nativePictureEssenceDescriptor;
    // A clip that never was an MXF clip has no picture rate of its own: its frames come at the project rate.
    if (descriptor.file.sampleRate.empty())
        descriptor.file.sampleRate = sm.projectRate.timebase;
    descriptor.type = ToString(PictureEssenceDescriptorType::Coded);
    descriptor.componentDepth = 12;
    Metadata::NativeCoded& coded = descriptor.coded ? *descriptor.coded : descriptor.coded.emplace();
    coded.signalStandard = 0;
    const bool fullChroma =
        w.codec == Metadata::VideoCodec::AppleProRes4444 || w.codec == Metadata::VideoCodec::AppleProRes4444XQ;
    coded.horizontalSubsampling = fullChroma ? 1 : 2;
    coded.verticalSubsampling = 1;
    Metadata::NativeMpeg mpeg;
    mpeg.blackRefLevel = 256;
    mpeg.whiteRefLevel = 3760;
    mpeg.colorRange = 3585;
    coded.mpeg = mpeg;
    const Sdk::Primaries primaries = clipPrimaries(sm);
    coded.codingEquations = primaries == Sdk::Primaries::Rec2020 ? Mxf::CodingEquations::ITU2020NCL : Mxf::CodingEquations::ITU709;
    if (auto& slate = out.descriptiveMetadataSets.slateInfo)
        slate->clipName = MetadataUtils::adaptClipNameToCodec(slate->clipName, CodecFamily::ProRes);

    Sdk::ColorSpace matrix;
    matrix.colorPrimaries = primaries;
    w.encoder->setColorSpace(matrix);
    w.outputMetadata = std::move(out);
    w.writer->open(w.outputMetadata);
}

bool ProResWriter::isOpen() const { return mImpl->writer->isOpen(); }

void ProResWriter::push(std::uint64_t frameNumber, std::shared_ptr<IMemBlock> image,
                        span<const span<const std::uint8_t>> audio, DynamicMetadata& dm, const StaticMetadata& sm)
{
    Impl& w = *mImpl;
    if (sm.imageSize.storedSize.width != w.width || sm.imageSize.storedSize.height != w.height)
        DALV_THROW(INVALID_STATE, "Metadata (image dimensions) changed during clip!");
    if (!image)
        DALV_THROW(INVALID_ARGUMENT, "ProResWriter: imageData must not be null");
    if (!w.writer->isOpen())
        DALV_THROW(INVALID_STATE, "ProResWriter push: file is closed");
    // A pitch of 0 means gapless rows of 8 bytes a pixel.
    const std::uint64_t pitch = dm.pitch != 0 ? dm.pitch : std::uint64_t{w.width} * 8;
    if (pitch > std::numeric_limits<std::uint32_t>::max())
        DALV_THROW(INVALID_VALUE, "ProResWriter push: pitch " << pitch << " out of range");
    const ByteView<const std::uint8_t> encoded = w.encoder->encode(
        static_cast<std::int32_t>(w.width), static_cast<std::int32_t>(w.height), static_cast<std::uint32_t>(pitch), *image);
    auto block = std::make_shared<HostMemBlock>(const_cast<std::uint8_t*>(encoded.ptr), encoded.size);
    // The frame is coded anew: a checksum it brings describes other bytes.
    if (sm.checksumStatic.checksumType == Metadata::ImageChecksumType::CRC32C)
        dm.checksumDynamic = Metadata::ChecksumDynamic{computeCrc32c(encoded.ptr, encoded.size, 0), std::nullopt};
    w.writer->push(frameNumber, std::move(block), audio, dm, w.outputMetadata);
}

std::vector<PixelFormat> ProResWriter::supportedPixelFormats() const { return {PixelFormat::AYCbCrUShortInterleaved}; }

Platform ProResWriter::platform() const { return Platform::CPU; }

bool ProResWriter::isUnboxedOutput() const { return false; }

void ProResWriter::close() { mImpl->writer->close(); }

void ProResWriter::setPath(std::string_view path) { mImpl->writer->setPath(path); }

std::string_view ProResWriter::path() const { return mImpl->writer->path(); }

} // namespace DalvLib::Output
