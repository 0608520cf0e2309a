// A decompression session is one libavcodec 'prores' decoder with slice threads: each call sends one
// packet and receives its picture before the output handler runs, so decoding is synchronous. The
// picture is converted into a 'y416' pixel buffer from the session's pool.

#include "CodecContext.h"
#include "CodecModule.h"
#include "Dictionary.h"
#include "MediaTypes.h"
#include "PixelBuffer.h"
#include "ProResKinds.h"
#include "Y416.h"

#include <VideoToolbox/VideoToolbox.h>

#include <climits>
#include <cstring>
#include <new>
#include <vector>

// Holds the decoder, one reusable packet and frame, and the pixel buffers kept for reuse.
// Destroying the session drops only the pool's references, so a picture that a client has retained
// outlives it.
struct DalvVTDecompressionSession final : DalvVT::Object {
    ~DalvVTDecompressionSession() override
    {
        for (CVPixelBufferRef b : pool)
            CFRelease(b);
    }

    DalvVT::CodecContextPtr codec;
    DalvVT::PacketPtr packet;
    DalvVT::FramePtr frame;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t alignment = 64;
    std::size_t extraBytesPerRow = 0;
    std::vector<CVPixelBufferRef> pool; // one reference each; free when it is the only one
    // Set together with dropping `codec`; decoding checks it first and so does not reach the null
    // decoder.
    bool invalidated = false;
};

namespace {

using namespace DalvVT;

// Buffers beyond this many in use at once are made for the frame and not kept.
constexpr std::size_t kPoolLimit = 8;

std::string sizeText(std::int64_t w, std::int64_t h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

// Needs the session's width and height to be set already, because it compares the requested size
// with them. Absent keys keep the defaults.
OSStatus readAttributes(DalvVTDecompressionSession& s, CFDictionaryRef attributes)
{
    if (attributes && !objectAs<DalvCFDictionary>(attributes))
        return fail(kVTParameterErr, "the destination attributes are not a dictionary");
    bool wrongType = false;
    const auto format = integerValue(attributes, kCVPixelBufferPixelFormatTypeKey, wrongType);
    const auto width = integerValue(attributes, kCVPixelBufferWidthKey, wrongType);
    const auto height = integerValue(attributes, kCVPixelBufferHeightKey, wrongType);
    const auto alignment = integerValue(attributes, kCVPixelBufferBytesPerRowAlignmentKey, wrongType);
    // Only the type of this entry matters; its value is dropped.
    boolValue(attributes, kCVPixelBufferMetalCompatibilityKey, wrongType);
    // One test covers all five reads, as none of them clears the flag.
    if (wrongType)
        return fail(kVTParameterErr, "a destination attribute has the wrong type");
    if (format && *format != kCVPixelFormatType_4444AYpCbCr16)
        return fail(kVTPixelTransferNotSupportedErr, "only 'y416' destination pixels are supported");
    if ((width && *width != s.width) || (height && *height != s.height))
        return fail(kVTPixelTransferNotSupportedErr,
                    "destination size " + sizeText(width.value_or(s.width), height.value_or(s.height)) +
                        " differs from the coded size " + sizeText(s.width, s.height) + " (no scaling)");
    if (alignment) {
        // A power of two shares no bit with its predecessor: 64 & 63 is 0 and passes, while 48 &
        // 47 is 32 and fails. Zero passes as well and is handed on as 0.
        if (*alignment < 0 || *alignment > 4096 || (*alignment & (*alignment - 1)))
            return fail(kVTParameterErr, "row alignment must be a power of two up to 4096");
        s.alignment = static_cast<std::size_t>(*alignment);
    }
    return noErr;
}

// The pool's free buffer, or a new one (kept in the pool while it has room).
CVReturn takePixelBuffer(DalvVTDecompressionSession& s, CVPixelBufferRef* out)
{
    // A count of 1 means that only the pool holds the buffer, so no client can still be reading
    // the pixels about to be overwritten.
    for (CVPixelBufferRef b : s.pool)
        if (CFGetRetainCount(b) == 1) {
            // This second reference is the caller's; while it lives, the buffer counts as in use.
            CFRetain(b);
            *out = b;
            return kCVReturnSuccess;
        }
    const CVReturn made = makePixelBuffer(static_cast<std::size_t>(s.width), static_cast<std::size_t>(s.height),
                                          kCVPixelFormatType_4444AYpCbCr16, s.alignment, s.extraBytesPerRow, out);
    if (made != kCVReturnSuccess)
        return made;
    // The new buffer comes with the caller's reference, and keeping it needs one more for the
    // pool. The retain follows push_back so that, if push_back throws, the single reference in
    // `*out` is all that decompressionSessionDecodeFrame has to release. With eight buffers
    // already in use, a ninth is freed when its last holder lets go.
    if (s.pool.size() < kPoolLimit) {
        s.pool.push_back(*out);
        CFRetain(*out);
    }
    return kCVReturnSuccess;
}

// Decodes the sample into a pixel buffer (which the caller then owns), or gives the handler's status.
OSStatus decodeSample(DalvVTDecompressionSession& s, const DalvCMBlockBuffer& data, CVPixelBufferRef* image)
{
    *image = nullptr;
    if (data.length == 0)
        return fail(kVTVideoDecoderBadDataErr, "the frame is empty");
    // The packet size is an int, and libavcodec adds its padding to it when it copies the data, so
    // the sum has to fit as well.
    if (data.length > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return fail(kVTVideoDecoderBadDataErr, "the frame of " + std::to_string(data.length) + " bytes is too large");
    // The frame header's size is checked before libavcodec sizes its picture from it.
    const std::uint8_t* h = data.block + data.offset;
    // Twenty bytes are the least that make the reads up to h[19] valid; the marker follows a
    // four-byte field.
    if (data.length < 20 || std::memcmp(h + 4, "icpf", 4) != 0)
        return fail(kVTVideoDecoderBadDataErr, "not a ProRes frame (no 'icpf' header)");
    // Both sizes are big-endian 16-bit values: bytes 07 80 give 7 * 256 + 128 = 1920, and 04 38
    // give 1080.
    const int codedWidth = h[16] << 8 | h[17], codedHeight = h[18] << 8 | h[19];
    if (codedWidth != s.width || codedHeight != s.height)
        return fail(kVTVideoDecoderBadDataErr, "coded size " + sizeText(codedWidth, codedHeight) +
                                                   " differs from the session's " + sizeText(s.width, s.height));
    // Without a buffer reference libavcodec copies the bytes into its own padded packet.
    AVPacket& p = *s.packet;
    p.data = data.block + data.offset;
    p.size = static_cast<int>(data.length);
    int e = avcodec_send_packet(s.codec.get(), &p);
    // The packet only borrowed the sample's bytes. Clearing the fields on success and failure
    // alike keeps the session from holding a pointer into memory it does not own.
    p.data = nullptr;
    p.size = 0;
    if (e < 0)
        return fail(kVTVideoDecoderBadDataErr, "the decoder refused the frame: " + avErrorText(e));
    e = avcodec_receive_frame(s.codec.get(), s.frame.get());
    if (e < 0)
        return fail(kVTVideoDecoderBadDataErr, "the frame gave no picture: " + avErrorText(e));
    // From here on each way out, exceptions included, gives the picture's memory back and leaves
    // the frame empty for the next call.
    struct Unref {
        AVFrame* f;
        ~Unref() { av_frame_unref(f); }
    } unref{s.frame.get()};
    const AVFrame& f = *s.frame;
    // A picture that libavcodec delivers but marks as damaged is treated as a failure, so the
    // handler gets no partly decoded image.
    if (f.decode_error_flags || (f.flags & AV_FRAME_FLAG_CORRUPT))
        return fail(kVTVideoDecoderBadDataErr, "the frame is damaged");
    if (f.width != s.width || f.height != s.height)
        return fail(kVTVideoDecoderBadDataErr, "coded size " + sizeText(f.width, f.height) +
                                                   " differs from the session's " + sizeText(s.width, s.height));
    if (!isDecodedFormat(f.format))
        return fail(kVTVideoDecoderUnsupportedDataFormatErr, "unexpected decoded pixel format " + std::to_string(f.format));
    // A buffer is taken only after the picture has passed its checks, so the failures above leave
    // `*image` null.
    const CVReturn taken = takePixelBuffer(s, image);
    if (taken != kCVReturnSuccess)
        return fail(kVTAllocationFailedErr, std::string("no pixel buffer: ") + dalvVTLastErrorDetail());
    DalvCVPixelBuffer& out = **image;
    // The destination is moved to the band's first row before the conversion: with 16384 bytes per
    // row, a band beginning at row 540 starts 540 * 16384 = 8847360 bytes in. The cast keeps that
    // product in size_t.
    forEachRowBand(*s.codec, f.height, [&](int begin, int end) {
        planarToY416(f, out.pixels + static_cast<std::size_t>(begin) * out.bytesPerRow, out.bytesPerRow, begin, end);
    });
    return noErr;
}

} // namespace

// Checks the arguments, then fills a session step by step and hands it out only when the decoder
// is open. On failure `*out` stays null and the unfinished session is released by the guard.
OSStatus DalvVT::decompressionSessionCreate(CFAllocatorRef, CMVideoFormatDescriptionRef formatDescription,
                                      CFDictionaryRef decoderSpecification, CFDictionaryRef attributes,
                                      const VTDecompressionOutputCallbackRecord* outputCallback,
                                      VTDecompressionSessionRef* out)
{
    clearDetail();
    if (!out)
        return fail(kVTParameterErr, "no output for the session");
    *out = nullptr;
    const auto* format = objectAs<DalvCMFormatDescription>(formatDescription);
    if (!format)
        return fail(kVTParameterErr, "no video format description");
    if (outputCallback)
        return fail(kVTParameterErr, "output callbacks are not supported; decode with an output handler");
    if (decoderSpecification && !objectAs<DalvCFDictionary>(decoderSpecification))
        return fail(kVTParameterErr, "the decoder specification is not a dictionary");
    const ProResKind* kind = proResKind(format->codecType);
    if (!kind)
        return fail(kVTCouldNotFindVideoDecoderErr, "the codec type is not one of the six ProRes kinds");
    if (format->width > static_cast<std::int32_t>(kMaxPixelBufferSide) ||
        format->height > static_cast<std::int32_t>(kMaxPixelBufferSide))
        return fail(kVTParameterErr, "frame size " + sizeText(format->width, format->height) + " above 32768x32768");
    auto* s = new (std::nothrow) DalvVTDecompressionSession;
    if (!s)
        return kVTAllocationFailedErr;
    // Releases the half-built session on each early return below; it is disarmed once the caller
    // owns the session.
    struct Guard {
        DalvVTDecompressionSession* s;
        ~Guard()
        {
            if (s)
                s->release();
        }
    } guard{s};
    s->width = format->width;
    s->height = format->height;
    const DalvVTSettings settings = dalvVTSettings();
    s->extraBytesPerRow = settings.extraBytesPerRow;
    // Has to follow the size assignments above, which it checks the attributes against.
    if (const OSStatus st = readAttributes(*s, attributes))
        return st;
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_PRORES);
    if (!decoder)
        return fail(kVTCouldNotFindVideoDecoderErr, "libavcodec has no ProRes decoder");
    s->codec.reset(avcodec_alloc_context3(decoder));
    s->packet.reset(av_packet_alloc());
    s->frame.reset(av_frame_alloc());
    if (!s->codec || !s->packet || !s->frame)
        return kVTAllocationFailedErr;
    // The tag tells the decoder the kind (and so 10 or 12 bits); the bitstream gives the size.
    s->codec->codec_tag = kind->codecTag;
    s->codec->width = s->width;
    s->codec->height = s->height;
    // libavcodec checks its aligned picture size against this bound: a margin for the alignment.
    s->codec->max_pixels = (std::int64_t{s->width} + 256) * (s->height + 256);
    // Threading has to be configured before avcodec_open2, which sets up the workers.
    useSliceThreads(*s->codec, settings.codecThreads);
    if (const int e = avcodec_open2(s->codec.get(), decoder, nullptr); e < 0)
        return fail(kVTCouldNotCreateInstanceErr, "cannot open the ProRes decoder: " + avErrorText(e));
    ++gDecompressionSessionsMade;
    *out = s;
    // The caller now holds the session's only reference, so the guard must not release it.
    guard.s = nullptr;
    return noErr;
}

// Reports problems in two ways. An unusable session, sample or handler is returned directly and
// the handler is not called. Once decoding has been tried, its status goes to the handler, which
// runs once before this returns, and the return value is noErr even for a bad frame.
OSStatus DalvVT::decompressionSessionDecodeFrame(VTDecompressionSessionRef session,
                                                            CMSampleBufferRef sampleBuffer, VTDecodeFrameFlags,
                                                            VTDecodeInfoFlags* infoFlagsOut,
                                                            const VTDecompressionOutputHandler& outputHandler)
{
    clearDetail();
    if (infoFlagsOut)
        *infoFlagsOut = 0;
    // The type is checked before `invalidated` is read, since the field exists only in a real
    // session object.
    if (!objectAs<DalvVTDecompressionSession>(session) || session->invalidated)
        return fail(kVTInvalidSessionErr, "the session is null or invalidated");
    const auto* sample = objectAs<DalvCMSampleBuffer>(sampleBuffer);
    if (!sample || !outputHandler)
        return fail(kVTParameterErr, "no sample buffer or no output handler");
    const auto* data = objectAs<DalvCMBlockBuffer>(sample->data);
    if (!data)
        return fail(kVTParameterErr, "the sample buffer has no data");
    CVPixelBufferRef image = nullptr;
    OSStatus status;
    // Building error texts and growing the pool can throw bad_alloc; it becomes an ordinary status
    // for the handler.
    try {
        status = decodeSample(*session, *data, &image);
    } catch (const std::bad_alloc&) {
        status = fail(kVTAllocationFailedErr, "out of memory");
    }
    // Drops this call's reference after the handler has run, or if it throws. A handler that wants
    // to keep the picture must retain it; otherwise the pool's count falls back to 1 and the next
    // frame may reuse the buffer. A null image is ignored by CFRelease.
    struct Release {
        CVPixelBufferRef b;
        ~Release() { CFRelease(b); }
    } release{image};
    // The image is passed only on success, as a failure may come after a buffer was already taken.
    outputHandler(status, 0, status == noErr ? image : nullptr, sample->presentationTimeStamp, kCMTimeInvalid);
    return noErr;
}

// Frees the decoder at once, while the pool and the session object live until the last reference
// goes. Calling it again has no further effect.
void DalvVT::decompressionSessionInvalidate(VTDecompressionSessionRef session)
{
    if (objectAs<DalvVTDecompressionSession>(session)) {
        session->invalidated = true;
        session->codec.reset();
    }
}
