// The Vrx codec's packed outputs (types 0, 1, 2) and 16-bit outputs (5, 4) of one frame decode
// through the raw decoder to identical pixels.
#include "DecoderTestSupport.h"

#include "CameraKit.h"
#include "Scene.h"
#include "tarsel_vrx.h"

namespace {

using namespace UlvoImageSdk;
using namespace SdkTest;
namespace S = Metadata::Structural;
namespace R = Transform::UlvoRawDecoder;

// With a width of 64, packed rows end on a whole byte: 96 bytes at 12 bits a sample, 104 at 13
// bits. The encode, the decode and the clip descriptor all take their size from these two values.
constexpr std::uint32_t kW = 64, kH = 32;

// Runs a rendered chart through camera image, mosaic and 12-bit packing, then encodes it. The
// packing name and the encoder's input type must both say "reverse", or the encoder would read the
// samples in another layout.
std::vector<std::uint8_t> vrxFrame()
{
    const SdkKit::Image camera = SdkKit::cameraImage(SdkKit::Scene::chart(kW, kH).image(), "K4RevA", 3200, 0, 800);
    const std::vector<std::uint8_t> packed =
        SdkKit::packMosaic(SdkKit::mosaic(camera, "rggb", 4095, 5), kW, kH, "ulvoraw_uncompressed_12bit_reverse", false);
    constexpr std::uint32_t kRggb = 4;
    tarsel_vrx_encode_ctx* ctx = nullptr;
    EXPECT_EQ(tarsel_vrx_encode_ctx_new(&ctx, TARSEL_VRX_IMAGE_12BIT_PACKED_REVERSE, kRggb, packed.data(), packed.size(),
                                        kW, kH, 1, 0),
              TARSEL_VRX_SUCCESS);
    std::vector<std::uint8_t> out(tarsel_vrx_encode_sizeof_output_buffer(TARSEL_VRX_IMAGE_12BIT_PACKED_REVERSE, kW, kH));
    std::uint64_t size = 0;
    EXPECT_EQ(tarsel_vrx_encode_do(ctx, out.data(), out.size(), &size, 0), TARSEL_VRX_SUCCESS);
    tarsel_vrx_encode_destroy(ctx);
    // The buffer was sized before encoding, so it is cut to the size the encoder reported.
    // vrxDecode passes frame.size() on as the frame's length, and leftover bytes would count as
    // part of it.
    out.resize(size);
    return out;
}

// Decodes the same compressed frame into the layout named by type. The output size is asked for
// per type, because a packed and a 16-bit layout need different amounts of memory.
std::vector<std::uint8_t> vrxDecode(const std::vector<std::uint8_t>& frame, tarsel_vrx_image_type type)
{
    tarsel_vrx_decode_ctx* ctx = nullptr;
    EXPECT_EQ(tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), type, 1), TARSEL_VRX_SUCCESS);
    std::vector<std::uint8_t> out(tarsel_vrx_decode_sizeof_output_buffer(type, kW, kH));
    EXPECT_EQ(tarsel_vrx_decode_do(ctx, out.data(), out.size(), 0), TARSEL_VRX_SUCCESS);
    tarsel_vrx_decode_destroy(ctx);
    return out;
}

class RawVrxOutputs : public DecoderSession {};

TEST_F(RawVrxOutputs, PackedAnd16BitOutputsDecodeToIdenticalPixels)
{
    const std::vector<std::uint8_t> frame = vrxFrame();
    struct Output {
        tarsel_vrx_image_type type;
        const char* coding;
        bool words16;
    };
    // Each codec output type is paired with the descriptor that tells the raw decoder how to read
    // it. The two 16-bit types reuse the 12-bit coding name and differ from the packed ones
    // through words16.
    const Output outputs[] = {{TARSEL_VRX_IMAGE_12BIT_PACKED, "ulvoraw_uncompressed_12bit", false},
                              {TARSEL_VRX_IMAGE_12BIT_PACKED_REVERSE, "ulvoraw_uncompressed_12bit_reverse", false},
                              {TARSEL_VRX_IMAGE_13BIT_PACKED, "ulvoraw_uncompressed_13bit", false},
                              {TARSEL_VRX_IMAGE_16BIT_15_SWAPPED, "ulvoraw_uncompressed_12bit", true},
                              {TARSEL_VRX_IMAGE_16BIT_15, "ulvoraw_uncompressed_12bit", true}};
    std::vector<float> first;
    for (const Output& o : outputs) {
        RawClip clip;
        clip.width = kW;
        clip.height = kH;
        clip.coding = o.coding;
        clip.words16 = o.words16;
        ElementPtr in = rawDescriptor(clip);
        setU32(*in, S::Properties::maxSampleValue(), 4095); // a 12-bit frame in every layout
        const std::vector<float> pixels = decode(R::makeFactory(), in, {}, vrxDecode(frame, o.type));
        // Three floats a pixel gives 64 * 32 * 3 = 6144. Stopping here on a mismatch also ensures
        // that first is filled by the first output, so each later one is really compared.
        ASSERT_EQ(pixels.size(), std::size_t(kW) * kH * 3) << "type " << o.type;
        if (first.empty()) {
            first = pixels;
        } else {
            // The floats must match exactly, with no tolerance, since the layouts are meant to
            // carry the same sample values.
            EXPECT_EQ(pixels, first) << "type " << o.type;
        }
    }
}

} // namespace
