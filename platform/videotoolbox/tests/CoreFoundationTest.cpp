/*
 * Checks the reference counting, number conversion, block buffers, pixel buffers and status texts
 * of the library through its public C-style functions. Ownership is tested by reading retain
 * counts after each step, and limits by calls that must fail with a particular status. The tests
 * share no objects except the built-in constants, so they can run in any order.
 */
#include <CoreVideo/CoreVideo.h>
#include <VideoToolbox/VideoToolbox.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Follows the counts through insert, replace, copy and release. Each expected number is the
// creator's one reference plus one for each dictionary that holds the object.
TEST(CoreFoundation, DictionariesRetainTheirKeysAndValues)
{
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, "Width", kCFStringEncodingASCII);
    const std::int32_t v = 7;
    CFNumberRef first = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &v);
    CFNumberRef second = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &v);
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(kCFAllocatorDefault, 4, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(d, key, first);
    EXPECT_EQ(CFGetRetainCount(key), 2);
    EXPECT_EQ(CFGetRetainCount(first), 2);
    // An equal key (the built-in constant has the same text) replaces the value.
    CFDictionarySetValue(d, kCVPixelBufferWidthKey, second);
    // Keys are compared by content, not by address, so there is still one entry, and the replaced
    // value has lost the dictionary's reference.
    EXPECT_EQ(CFDictionaryGetCount(d), 1);
    EXPECT_EQ(CFGetRetainCount(first), 1);
    EXPECT_EQ(CFDictionaryGetValue(d, key), second);
    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, d);
    // Three holders: this test, d and the copy. The copy must take its own reference, or releasing
    // d would leave it with a value it does not hold.
    EXPECT_EQ(CFGetRetainCount(second), 3);
    CFRelease(d);
    EXPECT_EQ(CFGetRetainCount(second), 2);
    EXPECT_EQ(CFDictionaryGetValue(copy, kCVPixelBufferWidthKey), second);
    CFRelease(copy);
    EXPECT_EQ(CFGetRetainCount(second), 1);
    // Back to the creator's reference alone, which shows that both dictionaries gave back every
    // reference they took on the key.
    EXPECT_EQ(CFGetRetainCount(key), 1);
    CFRelease(first);
    CFRelease(second);
    CFRelease(key);
    // Releasing null must do nothing; the cleanup in
    // CVPixelFormatDescriptionCreateWithPixelFormatType relies on it.
    CFRelease(nullptr);
}

TEST(CoreFoundation, ConstantsAreNeverFreed)
{
    CFRetain(kCFBooleanTrue);
    // One retain and two releases would bring an ordinary object from 1 to 0 and delete it.
    // Reading the value afterwards shows that the constant is still there.
    CFRelease(kCFBooleanTrue);
    CFRelease(kCFBooleanTrue);
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    // The same for a string constant, released without any retain.
    CFRelease(kCVImageBufferYCbCrMatrix_ITU_R_2020);
    EXPECT_STREQ(CFStringGetCStringPtr(kCVImageBufferYCbCrMatrix_ITU_R_2020, kCFStringEncodingASCII), "ITU_R_2020");
}

TEST(CoreFoundation, NumbersGiveTheirValueOnlyWhereItFits)
{
    // 2^40 does not fit 32 bits but does fit 64, so only the second read may succeed.
    const std::int64_t big = std::int64_t{1} << 40;
    CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &big);
    std::int32_t small = 0;
    std::int64_t wide = 0;
    EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt32Type, &small));
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberSInt64Type, &wide));
    EXPECT_EQ(wide, big);
    const double half = 0.5;
    CFNumberRef h = CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &half);
    // 0.5 has no exact integer value, so the read must report failure instead of a truncated 0.
    EXPECT_FALSE(CFNumberGetValue(h, kCFNumberSInt64Type, &wide));
    CFRelease(n);
    CFRelease(h);
}

TEST(CoreFoundation, FourCharacterCodesPutTheFirstLetterHighest)
{
    // Spelled out by byte: 'y' is 0x79, '4' 0x34, '1' 0x31 and '6' 0x36.
    EXPECT_EQ(kCVPixelFormatType_4444AYpCbCr16, 0x79343136u);
    EXPECT_EQ(kCMVideoCodecType_AppleProRes4444XQ, 0x61703478u);
    EXPECT_EQ(kCMVideoCodecType_AppleProRes422Proxy, 0x6170636Fu);
}

TEST(CoreMedia, BlockBuffersReferToTheCallersBytesOrOwnTheirOwn)
{
    std::uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8};
    CMBlockBufferRef refer = nullptr;
    // Offset 2 and length 6 expose the third to the eighth byte of the array, so the first byte
    // copied out is 3. kCFAllocatorNull keeps the buffer from freeing memory that lies on the
    // stack.
    ASSERT_EQ(CMBlockBufferCreateWithMemoryBlock(kCFAllocatorDefault, bytes, sizeof bytes, kCFAllocatorNull, nullptr, 2, 6,
                                                 0, &refer),
              noErr);
    EXPECT_EQ(CMBlockBufferGetDataLength(refer), 6u);
    std::uint8_t out[6] = {};
    EXPECT_EQ(CMBlockBufferCopyDataBytes(refer, 0, 6, out), noErr);
    EXPECT_EQ(out[0], 3);
    // Offset 1 plus length 6 ends at 7, past the window of 6, although the array behind it is
    // longer.
    EXPECT_EQ(CMBlockBufferCopyDataBytes(refer, 1, 6, out), kCMBlockBufferBadLengthParameterErr);
    CFRelease(refer);

    CMBlockBufferRef own = nullptr;
    // A null block makes the buffer allocate its 8 bytes itself.
    ASSERT_EQ(CMBlockBufferCreateWithMemoryBlock(kCFAllocatorDefault, nullptr, 8, kCFAllocatorDefault, nullptr, 0, 8, 0, &own),
              noErr);
    EXPECT_EQ(CMBlockBufferReplaceDataBytes(bytes, own, 0, 8), noErr);
    // 4 + 5 passes the end of the 8 bytes. The write must be refused as a whole: the last byte is
    // still 8 further down, where a partial write would have left 4.
    EXPECT_EQ(CMBlockBufferReplaceDataBytes(bytes, own, 4, 5), kCMBlockBufferBadLengthParameterErr);
    EXPECT_EQ(CMBlockBufferCopyDataBytes(own, 2, 6, out), noErr);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[5], 8);
    CFRelease(own);

    CMBlockBufferRef bad = nullptr;
    // Offset 5 lies outside the 4-byte block and is reported as a bad offset. In the next call
    // offset 2 is fine, but 2 + 3 is too long, which is reported as a bad length.
    EXPECT_EQ(CMBlockBufferCreateWithMemoryBlock(kCFAllocatorDefault, bytes, 4, kCFAllocatorNull, nullptr, 5, 0, 0, &bad),
              kCMBlockBufferBadOffsetParameterErr);
    EXPECT_EQ(CMBlockBufferCreateWithMemoryBlock(kCFAllocatorDefault, bytes, 4, kCFAllocatorNull, nullptr, 2, 3, 0, &bad),
              kCMBlockBufferBadLengthParameterErr);
    EXPECT_EQ(bad, nullptr);
}

TEST(CoreVideo, PixelBuffersAreZeroedWithRowsAlignedTo64Bytes)
{
    struct Case {
        std::size_t width;
        std::int64_t alignment; // 0: none given
        std::size_t bytesPerRow;
    };
    // Rows take 8 bytes a pixel, rounded up: widths 1 and 8 both fit in 64 bytes, 9 needs 72 and
    // gets 128, and 1920 needs 15360, already a multiple of 64. With an alignment of 256 the 72
    // bytes become 256.
    for (const Case c : {Case{1, 0, 64}, Case{8, 0, 64}, Case{9, 0, 128}, Case{1920, 0, 15360}, Case{9, 256, 256}}) {
        CFMutableDictionaryRef attributes = CFDictionaryCreateMutable(kCFAllocatorDefault, 1, nullptr, nullptr);
        if (c.alignment) {
            CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &c.alignment);
            CFDictionarySetValue(attributes, kCVPixelBufferBytesPerRowAlignmentKey, n);
            CFRelease(n);
        }
        CVPixelBufferRef b = nullptr;
        ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, c.width, 3, kCVPixelFormatType_4444AYpCbCr16, attributes, &b),
                  kCVReturnSuccess);
        EXPECT_EQ(CVPixelBufferGetBytesPerRow(b), c.bytesPerRow) << c.width;
        // Without a lock the address must stay hidden.
        EXPECT_EQ(CVPixelBufferGetBaseAddress(b), nullptr);
        CVPixelBufferLockBaseAddress(b, 0);
        const auto* p = static_cast<const std::uint8_t*>(CVPixelBufferGetBaseAddress(b));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
        // Runs over full rows, so the padding has to be zero as well.
        for (std::size_t i = 0; i < c.bytesPerRow * 3; ++i)
            ASSERT_EQ(p[i], 0);
        CVPixelBufferUnlockBaseAddress(b, 0);
        // The single unlock brings the count back to zero, which hides the address again.
        EXPECT_EQ(CVPixelBufferGetBaseAddress(b), nullptr);
        CVPixelBufferRelease(b);
        CFRelease(attributes);
    }
}

TEST(CoreVideo, RefusesOtherFormatsAndSizes)
{
    CVPixelBufferRef b = nullptr;
    EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 4, 4, dalvFourCharCode("BGRA"), nullptr, &b), kCVReturnInvalidPixelFormat);
    EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 0, 4, kCVPixelFormatType_4444AYpCbCr16, nullptr, &b), kCVReturnInvalidSize);
    // One more than the longest side allowed.
    EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 32769, 4, kCVPixelFormatType_4444AYpCbCr16, nullptr, &b),
              kCVReturnInvalidSize);
    // None of the three refused calls may leave a buffer behind.
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(CVPixelFormatDescriptionCreateWithPixelFormatType(kCFAllocatorDefault, dalvFourCharCode("BGRA")), nullptr);
    CFDictionaryRef d = CVPixelFormatDescriptionCreateWithPixelFormatType(kCFAllocatorDefault, kCVPixelFormatType_4444AYpCbCr16);
    std::int64_t code = 0;
    // Read with 64 bits, the width in which the description stores the code.
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(d, kCVPixelFormatConstant)), kCFNumberSInt64Type, &code));
    EXPECT_EQ(code, kCVPixelFormatType_4444AYpCbCr16);
    CFRelease(d);
}

TEST(Status, TextsNameTheStatuses)
{
    EXPECT_STREQ(dalvOSStatusText(kVTVideoDecoderBadDataErr), "bad data for the video decoder");
    EXPECT_STREQ(dalvOSStatusText(noErr), "no error");
    // A code that the table does not list must still give a text, not null.
    EXPECT_STREQ(dalvOSStatusText(-1), "unknown status");
}

} // namespace
