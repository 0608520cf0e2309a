#include "DalvLib/Transform/VrxEncoder/VrxEncoder.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/MetadataUtils.h"

#include <tarsel_vrx.h>

#include <vector>

namespace DalvLib::Sdk {

using Metadata::VideoCodec;

UlvorawPictureEssenceCoding toVrxEssenceCoding(UlvorawPictureEssenceCoding coding)
{
    switch (coding) {
    case UlvorawPictureEssenceCoding::PictureCoding12bit:
    case UlvorawPictureEssenceCoding::PictureCoding12bitVrx:
        return UlvorawPictureEssenceCoding::PictureCoding12bitVrx;
    case UlvorawPictureEssenceCoding::PictureCoding12bitReverse:
    case UlvorawPictureEssenceCoding::PictureCoding12bitReverseVrx:
        return UlvorawPictureEssenceCoding::PictureCoding12bitReverseVrx;
    case UlvorawPictureEssenceCoding::PictureCoding13bit:
    case UlvorawPictureEssenceCoding::PictureCoding13bitVrx:
        return UlvorawPictureEssenceCoding::PictureCoding13bitVrx;
    default:
        DALV_THROW(INVALID_VALUE, "Unsupported essence coding for VRX encoder: " << unsigned(coding));
    }
}

namespace {

// The codec's channel order is the 2 x 2 Bayer cell read row by row.
std::uint32_t channelOrderOf(ColorFilterArrayLayout layout)
{
    switch (layout) {
    case ColorFilterArrayLayout::GRBG: return 3;
    case ColorFilterArrayLayout::GBRG: return 2;
    case ColorFilterArrayLayout::BGGR: return 1;
    case ColorFilterArrayLayout::RGGB: return 4;
    default: return 0;
    }
}

// Destroys the context on every way out of encode.
struct EncodeContext {
    tarsel_vrx_encode_ctx* ctx = nullptr;
    ~EncodeContext() { tarsel_vrx_encode_destroy(ctx); }
};

} // namespace

struct VrxEncoder::Impl {
    std::uint32_t imageType = 0;
    std::uint32_t channelOrder = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint64_t inputSize = 0;
    std::uint64_t maxEncodedSize = 0;
    std::vector<std::uint8_t> buffer;
    StaticMetadata outputMetadata;
};

VrxEncoder::VrxEncoder(const StaticMetadata& source) : mImpl(std::make_unique<Impl>())
{
    Impl& d = *mImpl;
    if (!source.clipInfo.ulvoRawPictureEssenceCoding)
        DALV_THROW(INVALID_VALUE, "VrxEncoder: missing clipInfo.ulvoRawPictureEssenceCoding");
    const UlvorawPictureEssenceCoding vrxCoding = toVrxEssenceCoding(*source.clipInfo.ulvoRawPictureEssenceCoding);
    d.imageType = std::uint32_t(vrxCoding) - 4;
    d.channelOrder = channelOrderOf(source.sensorDevice.colorFilterArrayLayout);
    d.width = source.imageSize.storedSize.width;
    d.height = source.imageSize.storedSize.height;
    // The codec takes 32-bit sizes: larger ones are refused here rather than cut.
    if (d.width < 1 || d.height < 1 || d.width > UINT32_MAX || d.height > UINT32_MAX)
        DALV_THROW(INVALID_VALUE, "VrxEncoder: invalid image size " << d.width << "x" << d.height);
    const auto w = std::uint32_t(d.width), h = std::uint32_t(d.height);
    d.inputSize = tarsel_vrx_decode_sizeof_output_buffer(d.imageType, w, h);
    if (d.inputSize == 0)
        DALV_THROW(UNKNOWN_ERROR,
                   "VrxEncoder: tarsel_vrx_decode_sizeof_output_buffer() returned 0 for " << d.width << "x" << d.height);
    d.maxEncodedSize = tarsel_vrx_encode_sizeof_output_buffer(d.imageType, w, h);
    if (d.maxEncodedSize == 0)
        DALV_THROW(UNKNOWN_ERROR,
                   "VrxEncoder: tarsel_vrx_encode_sizeof_output_buffer() returned 0 for " << d.width << "x" << d.height);
    d.buffer.assign(d.maxEncodedSize, 0);
    d.outputMetadata = source;
    d.outputMetadata.clipInfo.videoCodec = VideoCodec::UlvorawVrx;
    d.outputMetadata.clipInfo.ulvoRawPictureEssenceCoding = vrxCoding;
    if (auto& slate = d.outputMetadata.descriptiveMetadataSets.slateInfo)
        slate->clipName = MetadataUtils::adaptClipNameToCodec(slate->clipName, CodecFamily::UlvorawVrx);
}

VrxEncoder::~VrxEncoder() = default;

span<const std::uint8_t> VrxEncoder::encode(span<const std::uint8_t> frame)
{
    Impl& d = *mImpl;
    if (frame.size() != d.inputSize)
        DALV_THROW(INVALID_ARGUMENT,
                   "VrxEncoder: input size " << frame.size() << " bytes doesn't match expected " << d.inputSize);
    EncodeContext context;
    const tarsel_vrx_status created =
        tarsel_vrx_encode_ctx_new(&context.ctx, d.imageType, d.channelOrder, frame.data(), frame.size(),
                                  std::uint32_t(d.width), std::uint32_t(d.height), 1, 0);
    if (created != TARSEL_VRX_SUCCESS)
        DALV_THROW(VRX_ERROR, "Failed to create VRX context: " << tarsel_vrx_strerror(created));
    std::uint64_t encodedSize = 0;
    const tarsel_vrx_status encoded = tarsel_vrx_encode_do(context.ctx, d.buffer.data(), d.buffer.size(), &encodedSize, 0);
    if (encoded != TARSEL_VRX_SUCCESS)
        DALV_THROW(UNKNOWN_ERROR, "VrxEncoder: Failed to encode VRX frame: " << tarsel_vrx_strerror(encoded));
    if (encodedSize == 0 || encodedSize > d.buffer.size())
        DALV_THROW(UNKNOWN_ERROR, "VrxEncoder: encoder reported size of compressed image " << encodedSize << " (buffer "
                                                                                           << d.buffer.size() << ")");
    return {d.buffer.data(), std::size_t(encodedSize)};
}

const StaticMetadata& VrxEncoder::outputMetadata() const
{
    return mImpl->outputMetadata;
}

} // namespace DalvLib::Sdk
