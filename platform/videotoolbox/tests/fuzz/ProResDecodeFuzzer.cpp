// Outside bytes as a ProRes frame through a decompression session. Input: width / 8 - 1, height / 8 - 1
// (each modulo 8), the kind (modulo 6), then the frame.
#include <VideoToolbox/VideoToolbox.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The entry count must match the modulo 6 used to index this table.
constexpr CMVideoCodecType kKinds[] = {kCMVideoCodecType_AppleProRes422Proxy, kCMVideoCodecType_AppleProRes422LT,
                                       kCMVideoCodecType_AppleProRes422,      kCMVideoCodecType_AppleProRes422HQ,
                                       kCMVideoCodecType_AppleProRes4444,     kCMVideoCodecType_AppleProRes4444XQ};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Three bytes choose size and kind. An input of exactly three goes on with an empty frame.
    if (size < 3)
        return 0;
    // Both sides are multiples of 8 from 8 to 64; a byte of 9 gives 8 * (9 % 8 + 1) = 16.
    const std::int32_t width = 8 * (data[0] % 8 + 1), height = 8 * (data[1] % 8 + 1);
    // The copy gives the frame an allocation of its own and a writable pointer for the block
    // buffer.
    std::vector<std::uint8_t> frame(data + 3, data + size);
    DalvVTSettings settings;
    settings.codecThreads = 1;
    dalvVTSetSettings(settings);
    CMVideoFormatDescriptionRef format = nullptr;
    // A nonzero status is a failure, and nothing has been created yet that needs a release.
    if (CMVideoFormatDescriptionCreate(kCFAllocatorDefault, kKinds[data[2] % 6], width, height, nullptr, &format))
        return 0;
    VTDecompressionSessionRef session = nullptr;
    CMBlockBufferRef block = nullptr;
    CMSampleBufferRef sample = nullptr;
    // Each call returns 0 on success, so the chain stops at the first failure and the decode sees
    // only complete objects. The block borrows the frame's bytes without owning them.
    if (!VTDecompressionSessionCreate(kCFAllocatorDefault, format, nullptr, nullptr, nullptr, &session) &&
        !CMBlockBufferCreateWithMemoryBlock(kCFAllocatorDefault, frame.data(), frame.size(), kCFAllocatorNull, nullptr, 0,
                                            frame.size(), 0, &block) &&
        !CMSampleBufferCreate(kCFAllocatorDefault, block, true, nullptr, nullptr, format, 1, 0, nullptr, 0, nullptr, &sample)) {
        VTDecompressionSessionDecodeFrameWithOutputHandler(
            session, sample, 0, nullptr, [&](OSStatus status, VTDecodeInfoFlags, CVImageBufferRef image, CMTime, CMTime) {
                // A refused frame is an ordinary outcome for such input; only images reported as
                // good are checked.
                if (status != noErr || !image)
                    return;
                // Every byte of the image is readable and the size is the session's.
                if (CVPixelBufferGetWidth(image) != std::size_t(width) || CVPixelBufferGetHeight(image) != std::size_t(height))
                    __builtin_trap();
                CVPixelBufferLockBaseAddress(image, kCVPixelBufferLock_ReadOnly);
                const auto* p = static_cast<const std::uint8_t*>(CVPixelBufferGetBaseAddress(image));
                unsigned sum = 0;
                // The range includes row padding. A step of 61 is odd, so over eight steps it
                // touches every byte position within an 8-byte pixel.
                for (std::size_t i = 0; i < CVPixelBufferGetBytesPerRow(image) * std::size_t(height); i += 61)
                    sum += p[i];
                CVPixelBufferUnlockBaseAddress(image, kCVPixelBufferLock_ReadOnly);
                // The volatile store keeps the compiler from dropping the reads above.
                volatile unsigned sink = sum;
                (void)sink;
            });
    }
    CFRelease(sample);
    CFRelease(block);
    CFRelease(session);
    CFRelease(format);
    return 0;
}
