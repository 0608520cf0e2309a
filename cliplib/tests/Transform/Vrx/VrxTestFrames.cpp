#include "VrxTestFrames.h"

#include "DalvLib/Sdk/SdkEnumTexts.h"
#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderCpu.h"

#include <RawMosaic.h>
#include <UlvoImageSdk/Names.h>
#include <tarsel_vrx.h>

#include <cstring>
#include <stdexcept>

namespace DalvLib::Sdk::VrxTest {

namespace {

// Samples LSB first in a little-endian bit stream, rows back to back.
std::vector<std::uint8_t> packLsbFirst(const std::vector<std::uint16_t>& samples, unsigned bits)
{
    std::vector<std::uint8_t> out((samples.size() * bits + 7) / 8, 0);
    std::uint64_t at = 0;
    for (std::uint16_t s : samples) {
        for (unsigned b = 0; b < bits; ++b, ++at)
            if (s >> b & 1u)
                out[at / 8] |= std::uint8_t(1u << (at % 8));
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> codecDecode(const std::vector<std::uint8_t>& frame, std::uint32_t imageType)
{
    tarsel_vrx_decode_ctx* ctx = nullptr;
    if (tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), imageType, 1) != TARSEL_VRX_SUCCESS)
        throw std::runtime_error("codec refuses the frame");
    std::uint32_t w = 0, h = 0;
    tarsel_vrx_decode_image_size(ctx, &w, &h);
    std::vector<std::uint8_t> out(tarsel_vrx_decode_sizeof_output_buffer(imageType, w, h));
    const tarsel_vrx_status status = tarsel_vrx_decode_do(ctx, out.data(), out.size(), 0);
    tarsel_vrx_decode_destroy(ctx);
    if (status != TARSEL_VRX_SUCCESS)
        throw std::runtime_error("codec decode failed");
    return out;
}

std::vector<std::uint8_t> packedMosaic(std::uint32_t imageType, std::uint32_t width, std::uint32_t height,
                                       std::uint64_t frame)
{
    const std::vector<std::uint16_t> mosaic = DalvTools::makeMosaic12(width, height, frame);
    switch (imageType) {
    case 1: return DalvTools::pack12Reverse(mosaic);
    case 2: return packLsbFirst(mosaic, 13);
    // The codec's word layout of type 0, written by the codec from the scene's own frame.
    case 0: return codecDecode(DalvTools::encodeVrx(DalvTools::pack12Reverse(mosaic), width, height), 0);
    default: throw std::invalid_argument("not a packed image type");
    }
}

StaticMetadata rawClip(UlvorawPictureEssenceCoding coding, std::int64_t width, std::int64_t height)
{
    StaticMetadata clip;
    clip.clipInfo.ulvoRawPictureEssenceCoding = coding;
    clip.clipInfo.videoCodec = Metadata::VideoCodec::UlvorawUncompressed;
    clip.sensorDevice.colorFilterArrayLayout = ColorFilterArrayLayout::RGGB;
    clip.imageSize.storedSize = {height, width};
    return clip;
}

UlvoImageSdk::SharedPtr<UlvoImageSdk::Metadata::IMetaElement> descriptor(const std::string& coding, std::uint32_t width,
                                                                         std::uint32_t height)
{
    namespace N = UlvoImageSdk::Metadata::Structural;
    using UlvoImageSdk::Metadata::makePropertyValue;
    auto element = UlvoImageSdk::Metadata::makeMetaElement(N::Elements::ulvoRawPictureTrackDescriptor());
    const auto set = [&](const char* name, UlvoImageSdk::SharedPtr<UlvoImageSdk::Metadata::IPropertyValue> value) {
        element->setProperty(name, std::char_traits<char>::length(name), std::move(value));
    };
    set(N::Properties::pictureEssenceCoding(), makePropertyValue(coding.c_str()));
    set(N::Properties::bitPackingType(), makePropertyValue(N::BitPackingType::packed()));
    set(N::Properties::storedWidth(), makePropertyValue(width));
    set(N::Properties::storedHeight(), makePropertyValue(height));
    set(N::Properties::sensorName(), makePropertyValue("TEST"));
    return element;
}

UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IAsyncSample>
sampleOf(const std::vector<std::uint8_t>& frame, UlvoImageSdk::Platform::IMemoryAllocator& allocator,
         UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement> metadata, std::uint64_t frameNumber)
{
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block;
    if (!allocator.alloc(frame.size(), block))
        throw std::runtime_error("no block for the frame");
    std::memcpy(block->data(), frame.data(), frame.size());
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IAsyncSample> sample;
    if (!UlvoImageSdk::Transform::makeSample(frameNumber, UlvoImageSdk::Types::Rational(24, 1), std::move(metadata),
                                             std::move(block), sample))
        throw std::runtime_error("no sample");
    return sample;
}

std::vector<std::uint8_t> bytesOf(const UlvoImageSdk::Platform::IMemoryBlock& block)
{
    const auto* bytes = static_cast<const std::uint8_t*>(block.data());
    return {bytes, bytes + block.size()};
}

Device cpuDevice()
{
    namespace P = UlvoImageSdk::Platform;
    Device d;
    if (!UlvoImageSdk::deviceManager().createDevice(P::Cpu::platformId(), 0, d.device) ||
        !d.device->createCommandQueue(d.queue) || !d.device->createMemoryAllocator(0, d.memory) ||
        !d.device->createHostMemoryAllocator(0, d.hostMemory))
        throw std::runtime_error("no CPU device");
    return d;
}

UlvoImageSdk::Types::UUID DoneFuture::interfaceId() const { return defaultInterfaceId(); }

std::uint32_t DoneFuture::wait()
{
    if (mWaits)
        ++*mWaits;
    return status();
}

UlvoImageSdk::Types::UUID FakeExecutor::interfaceId() const { return defaultInterfaceId(); }

UlvoImageSdk::Result FakeExecutor::enqueue(UlvoImageSdk::SharedPtr<UlvoImageSdk::Threading::IHostAsyncTask> task,
                                           std::uint32_t, UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ITaskFuture>& future)
{
    if (mCalls++ == refuseEnqueue)
        return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::Generic, "the executor is full");
    if (const auto* slice = dynamic_cast<const VrxDecoder::VrxThread*>(task.get()))
        jobs.push_back(slice->jobNumber());
    UlvoImageSdk::Result result = task->run();
    if (failTasks && result)
        result = UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::Generic, "task failed");
    future = UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ITaskFuture>(new DoneFuture(std::move(result), &waits));
    return UlvoImageSdk::Result::success();
}

UlvoImageSdk::Types::UUID FakeCpuQueue::interfaceId() const
{
    return UlvoImageSdk::Platform::Cpu::queueProviderInterfaceId();
}

UlvoImageSdk::Types::UUID FakeCpuQueue::platformId() const { return UlvoImageSdk::Platform::Cpu::platformId(); }

} // namespace DalvLib::Sdk::VrxTest
