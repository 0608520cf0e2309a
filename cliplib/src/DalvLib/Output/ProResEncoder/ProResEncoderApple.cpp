#include "Output/ProResEncoder/ProResEncoderApple.h"

#include "DalvLib/ErrorValue.h"
#include "Utils/CfRef.h"
#include "Utils/ProResAppleUtils.h"

#include <VideoToolbox/VideoToolbox.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace DalvLib::Output {

struct ProResEncoderApple::Impl {
    FourCharCode pixelFormat = kCVPixelFormatType_4444AYpCbCr16;
    CfRef<VTCompressionSessionRef> session;
    FourCharCode codecType = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    CFStringRef yCbCrMatrix = kCVImageBufferYCbCrMatrix_ITU_R_709_2;
    std::vector<std::uint8_t> encoded;
};

namespace {

CfRef<CFNumberRef> int32Number(std::int32_t value)
{
    return CfRef<CFNumberRef>(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value));
}

CfRef<CFMutableDictionaryRef> newDictionary(CFIndex capacity)
{
    CfRef<CFMutableDictionaryRef> d(
        CFDictionaryCreateMutable(kCFAllocatorDefault, capacity, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    if (!d)
        throw std::bad_alloc();
    return d;
}

} // namespace

ProResEncoderApple::ProResEncoderApple(Metadata::VideoCodec codec) : mImpl(std::make_unique<Impl>())
{
    mImpl->codecType = ProResAppleUtils::toCodecType(codec);
}

ProResEncoderApple::~ProResEncoderApple() = default;

void ProResEncoderApple::setColorSpace(const Sdk::ColorSpace& colorSpace)
{
    mImpl->yCbCrMatrix = colorSpace.colorPrimaries == Sdk::Primaries::Rec2020 ? kCVImageBufferYCbCrMatrix_ITU_R_2020
                                                                              : kCVImageBufferYCbCrMatrix_ITU_R_709_2;
}

ByteView<const std::uint8_t> ProResEncoderApple::encode(std::int32_t width, std::int32_t height, std::uint32_t bytesPerRow,
                                                        const IMemBlock& image)
{
    Impl& e = *mImpl;
    const ByteView<const std::uint8_t> source = image.constData();
    // 64-bit products; a row shorter than the pixels would encode missing pixels as black.
    const std::uint64_t rows = height > 0 ? static_cast<std::uint64_t>(height) : 0;
    const std::uint64_t pixelBytes = width > 0 ? static_cast<std::uint64_t>(width) * 8 : 0;
    if (source.size < std::uint64_t{bytesPerRow} * rows || bytesPerRow < pixelBytes)
        DALV_THROW(INVALID_VALUE, "Image data too small");

    CfRef<CFDictionaryRef> description(CVPixelFormatDescriptionCreateWithPixelFormatType(kCFAllocatorDefault, e.pixelFormat));
    CfRef<CFMutableDictionaryRef> attributes(CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, description.get()));
    const CfRef<CFNumberRef> width32 = int32Number(width);
    const CfRef<CFNumberRef> height32 = int32Number(height);
    if (!attributes || !width32 || !height32)
        throw std::bad_alloc();
    CFDictionarySetValue(attributes.get(), kCVPixelBufferWidthKey, width32.get());
    CFDictionarySetValue(attributes.get(), kCVPixelBufferHeightKey, height32.get());

    CfRef<CFMutableDictionaryRef> specification = newDictionary(2);
    const CfRef<CFStringRef> pending(CFStringCreateWithCString(kCFAllocatorDefault, "1", kCFStringEncodingASCII));
    if (!pending)
        throw std::bad_alloc();
    CFDictionarySetValue(specification.get(), kVTCompressionPropertyKey_NumberOfPendingFrames, pending.get());
    CFDictionarySetValue(specification.get(), kVTVideoEncoderSpecification_EnableHardwareAcceleratedVideoEncoder,
                         kCFBooleanFalse);

    if (!e.session || e.width != width || e.height != height) {
        e.session.reset();
        VTCompressionSessionRef made = nullptr;
        if (const OSStatus status = VTCompressionSessionCreate(kCFAllocatorDefault, width, height, e.codecType,
                                                               specification.get(), attributes.get(), nullptr, nullptr,
                                                               nullptr, &made))
            DALV_THROW(INVALID_STATE, "Failed to create compression session: " << status);
        e.session.reset(made);
        if (const OSStatus status =
                VTSessionSetProperty(e.session.get(), kVTCompressionPropertyKey_YCbCrMatrix, e.yCbCrMatrix))
            DALV_THROW(INVALID_STATE, "Could not set ycbcr matrix: " << status);
        e.width = width;
        e.height = height;
    }

    CfRef<CFMutableDictionaryRef> frameProperties = newDictionary(2);
    CFDictionarySetValue(frameProperties.get(), kCVImageBufferAlphaChannelIsOpaque, kCFBooleanTrue);
    CFDictionarySetValue(frameProperties.get(), kVTEncodeFrameOptionKey_ForceKeyFrame, kCFBooleanTrue);

    CfRef<CVPixelBufferRef> pixels;
    if (const CVReturn status = CVPixelBufferCreate(kCFAllocatorDefault, static_cast<std::size_t>(width),
                                                    static_cast<std::size_t>(height), e.pixelFormat, attributes.get(),
                                                    pixels.out()))
        DALV_THROW(INVALID_STATE, "Failed to create pixel buffer: " << status);
    CVPixelBufferLockBaseAddress(pixels.get(), 0);
    struct Unlock {
        CVPixelBufferRef p;
        ~Unlock() { CVPixelBufferUnlockBaseAddress(p, 0); }
    } unlock{pixels.get()};
    auto* destination = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(pixels.get()));
    if (!destination)
        DALV_THROW(INVALID_STATE, "Pixel buffer base address is null");
    const std::size_t destinationRow = CVPixelBufferGetBytesPerRow(pixels.get());
    const std::size_t copied = std::min<std::size_t>(destinationRow, bytesPerRow);
    const std::uint8_t* from = source.ptr;
    for (std::uint64_t row = 0; row < rows; ++row) {
        std::memcpy(destination, from, copied);
        from += bytesPerRow;
        destination += destinationRow;
    }

    e.encoded.clear();
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    OSStatus handlerStatus = 0;
    std::int64_t encodedSize = -1;
    // May run on another thread; encode waits for it below.
    const VTCompressionOutputHandler handler = [&](OSStatus status, VTEncodeInfoFlags, CMSampleBufferRef sample) {
        std::lock_guard lock(mutex);
        handlerStatus = status;
        if (status == noErr && sample) {
            if (CMBlockBufferRef data = CMSampleBufferGetDataBuffer(sample)) {
                try {
                    const std::size_t length = CMBlockBufferGetDataLength(data);
                    e.encoded.resize(length);
                    if (CMBlockBufferCopyDataBytes(data, 0, length, e.encoded.data()) == noErr)
                        encodedSize = static_cast<std::int64_t>(length);
                } catch (const std::bad_alloc&) {
                    e.encoded.clear();
                }
            }
        }
        done = true;
        cv.notify_all();
    };
    if (const OSStatus status = VTCompressionSessionEncodeFrameWithOutputHandler(
            e.session.get(), pixels.get(), kCMTimeInvalid, kCMTimeInvalid, frameProperties.get(), nullptr, handler))
        DALV_THROW(INVALID_STATE, "Failed to encode frame: " << status);
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return done; });
    }
    if (handlerStatus != noErr)
        DALV_THROW(INVALID_STATE, "Callback error from encoder: " << handlerStatus);
    if (encodedSize <= 0)
        DALV_THROW(INVALID_STATE, "Encoded data size invalid");
    return {e.encoded.data(), static_cast<std::size_t>(encodedSize)};
}

} // namespace DalvLib::Output
