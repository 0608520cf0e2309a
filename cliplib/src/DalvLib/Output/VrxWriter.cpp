/*
 * Passes a clip on to another writer in VRX form. open() decides from the clip's codec whether
 * frames go through an encoder or straight on, and push() follows that choice by testing whether
 * an encoder exists. The metadata given to the inner writer is settled in open() and used for each
 * frame in place of what push() receives, so open() has to come before push(). The other calls are
 * forwarded or return constants.
 */
#include "DalvLib/Output/VrxWriter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Input/Compare.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/ToString.h"
#include "DalvLib/Transform/VrxEncoder/VrxEncoder.h"

#include <optional>

namespace DalvLib::Output {

struct VrxWriter::Impl {
    std::unique_ptr<IClipFileWriter> writer;
    Sdk::UlvorawPictureEssenceCoding coding = Sdk::UlvorawPictureEssenceCoding::Uncompressed;
    // Empty for a clip that is already VRX; push() then hands images on unchanged.
    std::optional<Sdk::VrxEncoder> encoder;
    StaticMetadata outputMetadata;
};

VrxWriter::VrxWriter(std::unique_ptr<IClipFileWriter> fileWriter) : mImpl(std::make_unique<Impl>())
{
    // Refused here because the other methods dereference the writer without testing it.
    if (!fileWriter)
        DALV_THROW(INVALID_ARGUMENT, "VrxWriter: underlying file writer must not be null");
    mImpl->writer = std::move(fileWriter);
}

VrxWriter::~VrxWriter() = default;

void VrxWriter::open(const StaticMetadata& sm)
{
    Impl& w = *mImpl;
    const CodecFamily family = MetadataUtils::codecOf(sm.clipInfo.videoCodec);
    if (family != CodecFamily::UlvorawUncompressed && family != CodecFamily::UlvorawVrx)
        DALV_THROW(INVALID_ARGUMENT,
                   "VrxWriter: source clip must be ULVORAW or already-VRX, got " << ToString(sm.clipInfo.videoCodec));
    if (!sm.clipInfo.ulvoRawPictureEssenceCoding)
        DALV_THROW(INVALID_VALUE, "VrxWriter: source clip missing ulvoRawPictureEssenceCoding");
    const Sdk::UlvorawPictureEssenceCoding target = Sdk::toVrxEssenceCoding(*sm.clipInfo.ulvoRawPictureEssenceCoding);
    // Dropped before the choice below, so that a reopened writer doesn't encode a VRX clip with
    // the encoder of the previous one.
    w.encoder.reset();
    if (family == CodecFamily::UlvorawVrx) {
        w.outputMetadata = sm;
    } else {
        // The coding is changed in a copy, leaving the caller's metadata as it was. The encoder
        // then supplies the metadata that describes its output.
        StaticMetadata source = sm;
        source.clipInfo.ulvoRawPictureEssenceCoding = target;
        w.encoder.emplace(source);
        w.outputMetadata = w.encoder->outputMetadata();
    }
    w.coding = target;
    w.writer->open(w.outputMetadata);
}

bool VrxWriter::isOpen() const { return mImpl->writer->isOpen(); }

void VrxWriter::push(std::uint64_t frameNumber, std::shared_ptr<IMemBlock> image, span<const span<const std::uint8_t>> audio,
                     DynamicMetadata& dm, const StaticMetadata& sm)
{
    Impl& w = *mImpl;
    if (!image)
        DALV_THROW(INVALID_ARGUMENT, "VrxWriter: imageData must not be null");
    // The bytes stay the same on this path, so a checksum that came with the frame is left alone.
    if (!w.encoder) {
        w.writer->push(frameNumber, std::move(image), audio, dm, w.outputMetadata);
        return;
    }
    // This view doesn't own the bytes. The image parameter keeps them alive until the call
    // returns, which covers both the encoding and the source checksum.
    const ByteView<const std::uint8_t> source = image->constData();
    const span<const std::uint8_t> encoded = w.encoder->encode(span<const std::uint8_t>(source.ptr, source.size));
    // The encoder's buffer goes to the MXF writer as it is; the block only views it.
    auto block = std::make_shared<HostMemBlock>(const_cast<std::uint8_t*>(encoded.data()), encoded.size());
    // A checksum the frame brings describes its source bytes only: both are computed anew.
    if (sm.checksumStatic.checksumType == Metadata::ImageChecksumType::CRC32C)
        dm.checksumDynamic = Metadata::ChecksumDynamic{computeCrc32c(source.ptr, source.size, 0),
                                                       computeCrc32c(encoded.data(), encoded.size(), 0)};
    w.writer->push(frameNumber, std::move(block), audio, dm, w.outputMetadata);
}

std::vector<PixelFormat> VrxWriter::supportedPixelFormats() const { return {}; }

Platform VrxWriter::platform() const { return Platform::CPU; }

bool VrxWriter::isUnboxedOutput() const { return false; }

void VrxWriter::close() { mImpl->writer->close(); }

void VrxWriter::setPath(std::string_view path) { mImpl->writer->setPath(path); }

std::string_view VrxWriter::path() const { return mImpl->writer->path(); }

} // namespace DalvLib::Output
