/*
 * Runs compression and decompression sessions end to end on small generated pictures and checks
 * statuses, handler calls, buffer layout and refusals. A luma ramp is encoded to a ProRes frame,
 * and those bytes are wrapped in a block buffer and a sample buffer to be decoded again. Results
 * come back through handlers that write into the caller's locals, so the helpers read them only
 * after the session call has returned. Core Foundation objects are counted by hand: what a helper
 * returns belongs to its caller.
 */
#include <VideoToolbox/VideoToolbox.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A 'y416' picture: a horizontal luma ramp over mid-grey chroma.
CVPixelBufferRef rampPicture(int width, int height)
{
    CVPixelBufferRef b = nullptr;
    EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, std::size_t(width), std::size_t(height),
                                  kCVPixelFormatType_4444AYpCbCr16, nullptr, &b),
              kCVReturnSuccess);
    // The base address may be used only while the buffer is locked, so all writes sit between lock
    // and unlock.
    CVPixelBufferLockBaseAddress(b, 0);
    auto* base = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(b));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Components are stored as alpha, luma, Cb, Cr, 16 bits each. Luma is a 10-bit code
            // times 64: at width 64, x = 0 gives 64 * 64 = 4096 and x = 32 gives (64 + 438) * 64 =
            // 32128. The code stays below 940, so the product fits 16 bits.
            const std::uint16_t p[4] = {0xFFFF, std::uint16_t((64 + 876 * x / width) * 64), 512 * 64, 512 * 64};
            // Rows are stepped by the buffer's own pitch, which may be larger than 8 * width.
            std::memcpy(base + y * CVPixelBufferGetBytesPerRow(b) + 8 * x, p, 8);
        }
    CVPixelBufferUnlockBaseAddress(b, 0);
    return b;
}

// No output callback is set, so frames have to be encoded with the call that brings its own
// handler. The caller releases the session.
VTCompressionSessionRef compressionSession(int width, int height, CMVideoCodecType type = kCMVideoCodecType_AppleProRes422)
{
    VTCompressionSessionRef s = nullptr;
    EXPECT_EQ(VTCompressionSessionCreate(kCFAllocatorDefault, width, height, type, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, &s),
              noErr);
    return s;
}

// Returns the coded bytes of one ramp picture, or an empty vector if the handler got an error. The
// handler writes into the local vector by reference, so it has to have run before the return.
std::vector<std::uint8_t> encodeRamp(int width, int height)
{
    VTCompressionSessionRef s = compressionSession(width, height);
    CVPixelBufferRef picture = rampPicture(width, height);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(VTCompressionSessionEncodeFrameWithOutputHandler(
                  s, picture, kCMTimeInvalid, kCMTimeInvalid, nullptr, nullptr,
                  [&](OSStatus status, VTEncodeInfoFlags, CMSampleBufferRef sample) {
                      // This leaves only the lambda, not the test, so a failed status skips the
                      // sample and leaves the vector empty.
                      ASSERT_EQ(status, noErr);
                      CMBlockBufferRef data = CMSampleBufferGetDataBuffer(sample);
                      out.resize(CMBlockBufferGetDataLength(data));
                      CMBlockBufferCopyDataBytes(data, 0, out.size(), out.data());
                  }),
              noErr);
    CVPixelBufferRelease(picture);
    CFRelease(s);
    return out;
}

// Owns a format description and the session made from it. One object can decode several frames,
// which the pool test needs to see buffers come back.
struct Decoder {
    Decoder(int width, int height, CMVideoCodecType type = kCMVideoCodecType_AppleProRes422)
    {
        EXPECT_EQ(CMVideoFormatDescriptionCreate(kCFAllocatorDefault, type, width, height, nullptr, &format), noErr);
        EXPECT_EQ(VTDecompressionSessionCreate(kCFAllocatorDefault, format, nullptr, nullptr, nullptr, &session), noErr);
    }
    ~Decoder()
    {
        CFRelease(session);
        CFRelease(format);
    }
    // Decodes; the handler's image (retained) and status come back.
    OSStatus decode(std::vector<std::uint8_t>& frame, CVPixelBufferRef* image, int* calls = nullptr)
    {
        CMBlockBufferRef block = nullptr;
        CMSampleBufferRef sample = nullptr;
        // The block points at the vector's own bytes, and kCFAllocatorNull keeps it from freeing
        // them. The vector must stay alive and keep its size until the block is released.
        EXPECT_EQ(CMBlockBufferCreateWithMemoryBlock(kCFAllocatorDefault, frame.data(), frame.size(), kCFAllocatorNull,
                                                     nullptr, 0, frame.size(), 0, &block),
                  noErr);
        EXPECT_EQ(CMSampleBufferCreate(kCFAllocatorDefault, block, true, nullptr, nullptr, format, 1, 0, nullptr, 0,
                                       nullptr, &sample),
                  noErr);
        // 1 is not noErr, so a handler that never runs shows up as a failed decode.
        OSStatus got = 1;
        *image = nullptr;
        // The call itself must succeed even for a frame that cannot be decoded; the decoding error
        // arrives as the handler's status.
        EXPECT_EQ(VTDecompressionSessionDecodeFrameWithOutputHandler(
                      session, sample, 0, nullptr,
                      [&](OSStatus status, VTDecodeInfoFlags, CVImageBufferRef buffer, CMTime, CMTime) {
                          // The buffer is only lent to the handler, so it is retained to outlive
                          // it. A null buffer from a failed decode stays null.
                          got = status;
                          *image = CVPixelBufferRetain(buffer);
                          if (calls)
                              ++*calls;
                      }),
                  noErr);
        CFRelease(sample);
        CFRelease(block);
        return got;
    }
    CMVideoFormatDescriptionRef format = nullptr;
    VTDecompressionSessionRef session = nullptr;
};

// With no decode flags set, the handler must run exactly once before the call returns; the
// captured locals in the decode helper depend on that.
TEST(DecompressionSession, TheHandlerHasRunWhenDecodeReturns)
{
    std::vector<std::uint8_t> frame = encodeRamp(100, 20);
    Decoder d(100, 20);
    CVPixelBufferRef image = nullptr;
    int calls = 0;
    ASSERT_EQ(d.decode(frame, &image, &calls), noErr);
    EXPECT_EQ(calls, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(image), kCVPixelFormatType_4444AYpCbCr16);
    EXPECT_EQ(CVPixelBufferGetWidth(image), 100u);
    EXPECT_EQ(CVPixelBufferGetHeight(image), 20u);
    // 100 pixels of 8 bytes take 800 bytes, and the pitch is the next multiple of 64: 13 * 64 =
    // 832.
    EXPECT_EQ(CVPixelBufferGetBytesPerRow(image), 832u);
    CVPixelBufferRelease(image);
}

// The session's size comes from its format description, while the frame carries its own coded
// size. A mismatch must give an error and no image, with the detail text naming the frame's size
// first.
TEST(DecompressionSession, AFrameOfAnotherCodedSizeIsBadData)
{
    std::vector<std::uint8_t> frame = encodeRamp(64, 32);
    Decoder d(128, 64);
    CVPixelBufferRef image = nullptr;
    EXPECT_EQ(d.decode(frame, &image), kVTVideoDecoderBadDataErr);
    EXPECT_EQ(image, nullptr);
    EXPECT_STREQ(dalvVTLastErrorDetail(), "coded size 64x32 differs from the session's 128x64");
}

TEST(DecompressionSession, PoolBuffersAreReusedOnceReleased)
{
    std::vector<std::uint8_t> frame = encodeRamp(64, 16);
    Decoder d(64, 16);
    CVPixelBufferRef first = nullptr, second = nullptr, third = nullptr;
    ASSERT_EQ(d.decode(frame, &first), noErr);
    ASSERT_EQ(d.decode(frame, &second), noErr);
    EXPECT_NE(first, second); // the first is still held
    // This gives up the last reference the test holds to that buffer, so the pool may hand it out
    // again.
    CVPixelBufferRelease(first);
    ASSERT_EQ(d.decode(frame, &third), noErr);
    // The pointer is only compared as an address here; the reference behind it now belongs to the
    // third image.
    EXPECT_EQ(third, first);
    CVPixelBufferRelease(second);
    CVPixelBufferRelease(third);
}

// Descriptions can be made for any of these kinds; the refusal has to come when the session is
// created.
TEST(DecompressionSession, RefusesWhatItCannotDecode)
{
    CMVideoFormatDescriptionRef h264 = nullptr, prores = nullptr;
    ASSERT_EQ(CMVideoFormatDescriptionCreate(kCFAllocatorDefault, dalvFourCharCode("avc1"), 64, 32, nullptr, &h264), noErr);
    ASSERT_EQ(CMVideoFormatDescriptionCreate(kCFAllocatorDefault, kCMVideoCodecType_AppleProRes422HQ, 64, 32, nullptr, &prores),
              noErr);
    VTDecompressionSessionRef s = nullptr;
    EXPECT_EQ(VTDecompressionSessionCreate(kCFAllocatorDefault, h264, nullptr, nullptr, nullptr, &s),
              kVTCouldNotFindVideoDecoderErr);
    struct Attribute {
        CFStringRef key;
        std::int32_t value;
        OSStatus status;
    };
    // The ProRes stream is 64x32, so a BGRA output would need a colour conversion and a width of
    // 32 a scaling, and both are unsupported transfers. An alignment of 48 is not a power of two
    // and is reported as a bad parameter.
    for (const Attribute a : {Attribute{kCVPixelBufferPixelFormatTypeKey, std::int32_t(dalvFourCharCode("BGRA")),
                                        kVTPixelTransferNotSupportedErr},
                              Attribute{kCVPixelBufferWidthKey, 32, kVTPixelTransferNotSupportedErr},
                              Attribute{kCVPixelBufferBytesPerRowAlignmentKey, 48, kVTParameterErr}}) {
        // Null callbacks mean the dictionary does not retain its values, so the number must live
        // until the session call is over.
        CFMutableDictionaryRef attributes = CFDictionaryCreateMutable(kCFAllocatorDefault, 1, nullptr, nullptr);
        CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &a.value);
        CFDictionarySetValue(attributes, a.key, n);
        EXPECT_EQ(VTDecompressionSessionCreate(kCFAllocatorDefault, prores, nullptr, attributes, nullptr, &s), a.status);
        EXPECT_EQ(s, nullptr);
        CFRelease(n);
        CFRelease(attributes);
    }
    CFRelease(h264);
    CFRelease(prores);
}

// The handler's thread id is compared with the test's own, once for each setting. The setting is
// made before the session is created.
TEST(CompressionSession, TheHandlerRunsInlineOrOnTheSessionsThread)
{
    for (const bool onThread : {false, true}) {
        DalvVTSettings settings;
        settings.encodeHandlerOnThread = onThread;
        dalvVTSetSettings(settings);
        VTCompressionSessionRef s = compressionSession(64, 16, kCMVideoCodecType_AppleProRes4444);
        CVPixelBufferRef picture = rampPicture(64, 16);
        std::thread::id handlerThread;
        std::size_t bytes = 0;
        ASSERT_EQ(VTCompressionSessionEncodeFrameWithOutputHandler(s, picture, kCMTimeInvalid, kCMTimeInvalid, nullptr,
                                                                   nullptr,
                                                                   [&](OSStatus status, VTEncodeInfoFlags, CMSampleBufferRef sample) {
                                                                       EXPECT_EQ(status, noErr);
                                                                       handlerThread = std::this_thread::get_id();
                                                                       bytes = CMBlockBufferGetDataLength(CMSampleBufferGetDataBuffer(sample));
                                                                   }),
                  noErr);
        // In the threaded case the handler may still be running, so the captured locals must not
        // be read before this returns.
        VTCompressionSessionCompleteFrames(s, kCMTimeInvalid);
        EXPECT_EQ(handlerThread == std::this_thread::get_id(), !onThread);
        // The count starts at 0, so this also proves that the handler ran; an unset thread id
        // alone would pass the threaded case.
        EXPECT_GT(bytes, 8u);
        CVPixelBufferRelease(picture);
        CFRelease(s);
    }
    // The settings are not tied to a session, so the defaults are put back for the tests that
    // follow.
    dalvVTSetSettings(DalvVTSettings{});
}

// Each refusal has its own status: unknown codec, empty size, unsupported property, and a
// supported property with a value of the wrong type.
TEST(CompressionSession, RefusesOtherKindsSizesAndProperties)
{
    VTCompressionSessionRef s = nullptr;
    EXPECT_EQ(VTCompressionSessionCreate(kCFAllocatorDefault, 64, 32, dalvFourCharCode("avc1"), nullptr, nullptr, nullptr,
                                         nullptr, nullptr, &s),
              kVTCouldNotFindVideoEncoderErr);
    EXPECT_EQ(VTCompressionSessionCreate(kCFAllocatorDefault, 0, 32, kCMVideoCodecType_AppleProRes422, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, &s),
              kVTParameterErr);
    s = compressionSession(64, 32);
    EXPECT_EQ(VTSessionSetProperty(s, kVTCompressionPropertyKey_NumberOfPendingFrames, kCFBooleanTrue),
              kVTPropertyNotSupportedErr);
    EXPECT_EQ(VTSessionSetProperty(s, kVTCompressionPropertyKey_YCbCrMatrix, kCFBooleanTrue), kVTParameterErr);
    EXPECT_EQ(VTSessionSetProperty(s, kVTCompressionPropertyKey_YCbCrMatrix, kCVImageBufferYCbCrMatrix_ITU_R_2020), noErr);
    // Two rows fewer than the session's 32. The refusal must come from the call itself, without
    // the handler being run.
    CVPixelBufferRef wrongSize = rampPicture(64, 30);
    bool called = false;
    EXPECT_EQ(VTCompressionSessionEncodeFrameWithOutputHandler(s, wrongSize, kCMTimeInvalid, kCMTimeInvalid, nullptr,
                                                               nullptr,
                                                               [&](OSStatus, VTEncodeInfoFlags, CMSampleBufferRef) { called = true; }),
              kVTParameterErr);
    EXPECT_FALSE(called);
    CVPixelBufferRelease(wrongSize);
    CFRelease(s);
}

} // namespace
