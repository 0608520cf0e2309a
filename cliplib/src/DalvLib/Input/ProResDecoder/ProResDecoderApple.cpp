/*
 * Decodes one ProRes frame per call by wrapping the coded bytes in Core Media objects, passing
 * them to a VideoToolbox session and copying the resulting pixels into a buffer of its own. decode
 * builds the format description, lets makeSession replace the session when there is none or the
 * size changed, then wraps the bytes as block buffer and sample. The output handler copies the
 * image and records what happened in locals, which decode turns into exceptions afterwards.
 * Session, size and output buffer live in Impl and carry over between calls.
 */
#include "Input/ProResDecoder/ProResDecoderApple.h"

#include "DalvLib/ErrorValue.h"
#include "Utils/CfRef.h"
#include "Utils/ProResAppleUtils.h"

#include <VideoToolbox/VideoToolbox.h>

#include <cstring>
#include <new>

namespace DalvLib::Input {

struct ProResDecoderApple::Impl {
    FourCharCode pixelFormat = kCVPixelFormatType_4444AYpCbCr16;
    CfRef<VTDecompressionSessionRef> session;
    FourCharCode codecType = 0;
    // Size the current session was made for; decode compares each request with it.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::unique_ptr<std::uint8_t[]> buffer;
    // Bytes allocated in buffer, row padding included.
    std::uint64_t bufferSize = 0;

    void makeSession(CMVideoFormatDescriptionRef format, std::int32_t w, std::int32_t h);
};

namespace {

// CFNumberCreate copies the value, so pointing it at the parameter is fine; the CfRef holds the
// created reference.
CfRef<CFNumberRef> int32Number(std::int32_t value)
{
    return CfRef<CFNumberRef>(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value));
}

} // namespace

void ProResDecoderApple::Impl::makeSession(CMVideoFormatDescriptionRef format, std::int32_t w, std::int32_t h)
{
    CfRef<CFMutableDictionaryRef> attributes(
        CFDictionaryCreateMutable(kCFAllocatorDefault, 4, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // Core Foundation has no unsigned 32-bit number type, so the four-character code goes in as a
    // signed value with the same bits.
    const CfRef<CFNumberRef> format32 = int32Number(static_cast<std::int32_t>(pixelFormat));
    const CfRef<CFNumberRef> width32 = int32Number(w);
    const CfRef<CFNumberRef> height32 = int32Number(h);
    CFDictionarySetValue(attributes.get(), kCVPixelBufferPixelFormatTypeKey, format32.get());
    CFDictionarySetValue(attributes.get(), kCVPixelBufferWidthKey, width32.get());
    CFDictionarySetValue(attributes.get(), kCVPixelBufferHeightKey, height32.get());
    CFDictionarySetValue(attributes.get(), kCVPixelBufferMetalCompatibilityKey, kCFBooleanTrue);
    CfRef<CFMutableDictionaryRef> specification(
        CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    if (!attributes || !specification || !format32 || !width32 || !height32)
        throw std::bad_alloc();
    // The old session is dropped before the new one is requested. If creation fails, session stays
    // empty, and the next decode tries again whatever its size.
    session.reset();
    VTDecompressionSessionRef made = nullptr;
    const OSStatus status =
        VTDecompressionSessionCreate(kCFAllocatorDefault, format, specification.get(), attributes.get(), nullptr, &made);
    if (status != noErr)
        DALV_THROW(INVALID_STATE, "Failed to create VTDecompressionSessionRef: " << status);
    session.reset(made);
    // Recorded only once the session exists, so the stored size always belongs to a session that
    // was created.
    width = w;
    height = h;
}

ProResDecoderApple::ProResDecoderApple(Metadata::VideoCodec codec) : mImpl(std::make_unique<Impl>())
{
    mImpl->codecType = ProResAppleUtils::toCodecType(codec);
}

ProResDecoderApple::~ProResDecoderApple() = default;

ByteView<const std::uint8_t> ProResDecoderApple::decode(std::int32_t width, std::int32_t height, const IMemBlock& frame)
{
    Impl& d = *mImpl;
    // Built on every call, also when the session is reused, because the sample buffer below needs
    // it as well.
    CfRef<CMVideoFormatDescriptionRef> format;
    if (const OSStatus status =
            CMVideoFormatDescriptionCreate(kCFAllocatorDefault, d.codecType, width, height, nullptr, format.out()))
        DALV_THROW(INVALID_STATE, "Failed to create CMVideoFormatDescriptionRef: " << status);
    if (!d.session || d.width != width || d.height != height)
        d.makeSession(format.get(), width, height);

    // The block buffer refers to the caller's bytes: nothing is copied or freed.
    const ByteView<const std::uint8_t> coded = frame.constData();
    CfRef<CMBlockBufferRef> block;
    if (const OSStatus status = CMBlockBufferCreateWithMemoryBlock(
            kCFAllocatorDefault, const_cast<std::uint8_t*>(coded.ptr), coded.size, kCFAllocatorNull, nullptr, 0,
            coded.size, 0, block.out()))
        DALV_THROW(INVALID_STATE, "Failed to create CMBlockBufferRef: " << status);
    CfRef<CMSampleBufferRef> sample;
    // One sample without timing or size entries: the whole block is the frame, and no presentation
    // time is needed to decode a single picture.
    if (const OSStatus status = CMSampleBufferCreate(kCFAllocatorDefault, block.get(), true, nullptr, nullptr,
                                                     format.get(), 1, 0, nullptr, 0, nullptr, sample.out()))
        DALV_THROW(INVALID_STATE, "Failed to create CMSampleBufferRef: " << status);

    // Starts as an error, so a handler that is never called is reported as a failure instead of
    // passing for success.
    OSStatus handlerStatus = -1;
    std::uint64_t decodedSize = 0;
    std::size_t decodedWidth = 0;
    std::size_t decodedHeight = 0;
    bool outOfMemory = false;
    std::uint64_t wanted = 0;
    // Captures locals by reference, which holds because the decode below is synchronous. It only
    // records failures: an exception must not unwind through VideoToolbox, so decode throws after
    // the call has returned.
    const VTDecompressionOutputHandler handler = [&](OSStatus status, VTDecodeInfoFlags, CVImageBufferRef image, CMTime,
                                                     CMTime) {
        handlerStatus = status;
        if (status != noErr || !image)
            return;
        CVPixelBufferLockBaseAddress(image, kCVPixelBufferLock_ReadOnly);
        const std::uint64_t bytesPerRow = CVPixelBufferGetBytesPerRow(image);
        decodedWidth = CVPixelBufferGetWidth(image);
        decodedHeight = CVPixelBufferGetHeight(image);
        const auto* base = static_cast<const std::uint8_t*>(CVPixelBufferGetBaseAddress(image));
        // The image's own height bounds the copy; another size than the requested one is refused below.
        if (base && decodedWidth == static_cast<std::uint64_t>(width) && decodedHeight == static_cast<std::uint64_t>(height)) {
            // Rows are copied with their padding. At 1920x1080 a row needs at least 1920 x 8 =
            // 15360 bytes, giving 16588800 bytes in all; a longer platform row makes the copy
            // larger.
            const std::uint64_t size = bytesPerRow * decodedHeight;
            wanted = size;
            if (!d.buffer || size != d.bufferSize) {
                // The nothrow form turns a failed allocation into a flag; the previous buffer and
                // its size stay in place in that case.
                std::unique_ptr<std::uint8_t[]> fresh(new (std::nothrow) std::uint8_t[size]());
                if (!fresh) {
                    outOfMemory = true;
                } else {
                    d.buffer = std::move(fresh);
                    d.bufferSize = size;
                }
            }
            if (!outOfMemory) {
                std::memcpy(d.buffer.get(), base, size);
                decodedSize = size;
            }
        }
        CVPixelBufferUnlockBaseAddress(image, kCVPixelBufferLock_ReadOnly);
    };
    if (const OSStatus status =
            VTDecompressionSessionDecodeFrameWithOutputHandler(d.session.get(), sample.get(), 0, nullptr, handler))
        DALV_THROW(INVALID_STATE, "Failed to decode frame: " << status);
    if (handlerStatus != noErr)
        DALV_THROW(INVALID_STATE, "Callback error in VTDecompressionSessionDecodeFrameWithOutputHandler: " << handlerStatus);
    if (outOfMemory)
        DALV_THROW(INVALID_STATE, "Failed to allocate " << wanted << " bytes for the decoded frame");
    // Also reached when the handler got no image, shown as 0x0, or the image had no base address:
    // in each case nothing was copied.
    if (decodedSize == 0)
        DALV_THROW(INVALID_STATE, "Decoded frame size " << decodedWidth << "x" << decodedHeight
                                                        << " differs from the requested " << width << "x" << height);
    return {d.buffer.get(), static_cast<std::size_t>(decodedSize)};
}

} // namespace DalvLib::Input
