// A compression session is one libavcodec 'prores_ks' encoder with slice threads, opened for the
// session's kind (profile), size and Y'CbCr matrix. Each frame is converted from 'y416' into planar
// 10-bit pixels, encoded as a key frame and handed to the output handler in a sample buffer of its
// own bytes.

#include "CodecContext.h"
#include "CodecModule.h"
#include "Dictionary.h"
#include "MediaTypes.h"
#include "PixelBuffer.h"
#include "ProResKinds.h"
#include "Y416.h"

#include <VideoToolbox/VideoToolbox.h>

#include <new>
#include <thread>

// Holds the encoder with one frame and one packet that are reused for each encode call. It is
// reference counted through Object, and its state has no lock.
struct DalvVTCompressionSession final : DalvVT::Object {
    ~DalvVTCompressionSession() override
    {
        // Comes first because destroying a std::thread that is still joinable ends the process.
        joinHandler();
        CFRelease(format);
    }
    // Blocks until the last handler thread has ended. After a join, or when no thread was started,
    // joinable() is false and the call does nothing, so it can be repeated. It must not run on the
    // handler thread, which cannot join itself.
    void joinHandler()
    {
        if (handlerThread.joinable())
            handlerThread.join();
    }

    const DalvVT::ProResKind* kind = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int threads = 0;
    // Stays unspecified until sessionSetProperty sets a matrix; encodePixels reads it again for
    // each frame.
    AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
    CMVideoFormatDescriptionRef format = nullptr;
    // Null after invalidation, so the invalidated flag must be checked before it is used.
    DalvVT::CodecContextPtr codec;
    DalvVT::FramePtr frame;
    DalvVT::PacketPtr packet;
    // Supplies the encoder's frame timestamps 0, 1, 2 and so on; the caller's times do not pass
    // through the encoder.
    std::int64_t framesSent = 0;
    bool invalidated = false;
    std::thread handlerThread; // the last frame's handler when it runs off the caller's thread
};

namespace {

using namespace DalvVT;

// Stores the addresses of the string constants, not their values: the addresses are known at
// compile time, while the values are defined in another source file.
constexpr struct {
    const CFStringRef* matrix;
    AVColorSpace colorSpace;
} kMatrices[] = {
    {&kCVImageBufferYCbCrMatrix_ITU_R_709_2, AVCOL_SPC_BT709},
    {&kCVImageBufferYCbCrMatrix_ITU_R_601_4, AVCOL_SPC_SMPTE170M},
    {&kCVImageBufferYCbCrMatrix_ITU_R_2020, AVCOL_SPC_BT2020_NCL},
};

// Opens the encoder for the session's kind and size.
OSStatus openEncoder(DalvVTCompressionSession& s)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name("prores_ks");
    if (!encoder)
        return fail(kVTCouldNotFindVideoEncoderErr, "libavcodec has no prores_ks encoder");
    CodecContextPtr codec(avcodec_alloc_context3(encoder));
    if (!codec)
        return kVTAllocationFailedErr;
    codec->width = s.width;
    codec->height = s.height;
    // Neither planar format has an alpha plane, so the source's alpha is not encoded.
    codec->pix_fmt = s.kind->fourFourFour ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV422P10LE;
    codec->codec_tag = s.kind->codecTag;
    // An encoder needs a time base to open. The rate has no effect on the sample's times, which
    // encodePixels takes from the caller.
    codec->time_base = AVRational{1, 25};
    useSliceThreads(*codec, s.threads);
    // prores_ks takes its profile as an option of its own.
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "profile", s.kind->profile, 0);
    const int e = avcodec_open2(codec.get(), encoder, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&options);
    if (e < 0)
        return fail(kVTCouldNotCreateInstanceErr, "cannot open the ProRes encoder: " + avErrorText(e));
    // Moved in only after a successful open; on failure the local pointer frees the context.
    s.codec = std::move(codec);
    return noErr;
}

OSStatus checkSourceAttributes(const DalvVTCompressionSession& s, CFDictionaryRef attributes)
{
    if (!attributes)
        return noErr;
    if (!objectAs<DalvCFDictionary>(attributes))
        return fail(kVTParameterErr, "the source attributes are not a dictionary");
    bool wrongType = false;
    // kCVPixelFormatConstant wins when both format keys are present. A wrong type in any lookup is
    // collected in one flag and reported after the last one.
    auto format = integerValue(attributes, kCVPixelFormatConstant, wrongType);
    if (!format)
        format = integerValue(attributes, kCVPixelBufferPixelFormatTypeKey, wrongType);
    const auto width = integerValue(attributes, kCVPixelBufferWidthKey, wrongType);
    const auto height = integerValue(attributes, kCVPixelBufferHeightKey, wrongType);
    if (wrongType)
        return fail(kVTParameterErr, "a source attribute has the wrong type");
    if (format && *format != kCVPixelFormatType_4444AYpCbCr16)
        return fail(kVTPixelTransferNotSupportedErr, "only 'y416' source pixels are supported");
    // A missing side is accepted: for a 1920x1080 session, a width of 1920 alone passes, while a
    // height of 1088 fails.
    if ((width && *width != s.width) || (height && *height != s.height))
        return fail(kVTParameterErr, "the source attributes' size differs from the session's");
    return noErr;
}

// Encodes one pixel buffer into a new sample buffer (owned by the caller).
OSStatus encodePixels(DalvVTCompressionSession& s, const DalvCVPixelBuffer& pixels, CMTime presentation,
                      CMSampleBufferRef* sample)
{
    *sample = nullptr;
    AVFrame& f = *s.frame;
    // The encoder may still hold a reference to the buffers of the frame sent before. This call
    // gives the frame buffers of its own in that case, so the new pixels cannot overwrite them.
    if (const int e = av_frame_make_writable(&f); e < 0)
        return fail(kVTAllocationFailedErr, "no frame for the encoder: " + avErrorText(e));
    // Bands cover separate rows, so they need no lock. The source pointer is moved to the band's
    // first row, while the frame is passed whole with the row range: with 15360 bytes per row, the
    // band from row 16 starts at byte 245760.
    forEachRowBand(*s.codec, s.height, [&](int begin, int end) {
        y416ToPlanar(pixels.pixels + static_cast<std::size_t>(begin) * pixels.bytesPerRow, pixels.bytesPerRow, f,
                     begin, end);
    });
    // prores_ks writes the frame's own colour tags into the frame header.
    f.colorspace = s.colorSpace;
    f.pts = s.framesSent++;
    f.key_frame = 1;
    f.pict_type = AV_PICTURE_TYPE_I;
    if (const int e = avcodec_send_frame(s.codec.get(), &f); e < 0)
        return fail(kVTVideoEncoderMalfunctionErr, "the encoder refused the frame: " + avErrorText(e));
    AVPacket& p = *s.packet;
    // One packet is expected straight after each frame, so even a request for more input counts as
    // a failure here.
    if (const int e = avcodec_receive_packet(s.codec.get(), &p); e < 0)
        return fail(kVTVideoEncoderMalfunctionErr, "the encoder gave no frame: " + avErrorText(e));
    // Gives back the packet's data on every return below, leaving the shared packet empty for the
    // next frame.
    struct Unref {
        AVPacket* p;
        ~Unref() { av_packet_unref(p); }
    } unref{&p};
    if (p.size <= 0)
        return fail(kVTVideoEncoderMalfunctionErr, "the encoder gave an empty frame");
    const auto size = static_cast<std::size_t>(p.size);
    CMBlockBufferRef block = nullptr;
    // With no memory passed in, the flag makes the block allocate its bytes at once. The copy is
    // needed because the packet's data is released on return, while the sample goes on to the
    // handler.
    if (const OSStatus st = CMBlockBufferCreateWithMemoryBlock(kCFAllocatorDefault, nullptr, size, kCFAllocatorDefault,
                                                               nullptr, 0, size, kCMBlockBufferAssureMemoryNowFlag, &block))
        return st;
    CMBlockBufferReplaceDataBytes(p.data, block, 0, size);
    // Only the presentation time is set; duration and decode time stay invalid.
    CMSampleTimingInfo timing{kCMTimeInvalid, presentation, kCMTimeInvalid};
    const OSStatus st = CMSampleBufferCreate(kCFAllocatorDefault, block, true, nullptr, nullptr, s.format, 1, 1, &timing,
                                             1, &size, sample);
    // The sample keeps its own reference to the block, so the local one is dropped whether or not
    // the sample was made.
    CFRelease(block);
    return st;
}

} // namespace

// Checks the arguments first, then builds the session under a guard and stores it in the output
// only when every step has succeeded. Until then the output stays null.
OSStatus DalvVT::compressionSessionCreate(CFAllocatorRef, std::int32_t width, std::int32_t height, CMVideoCodecType codecType,
                                    CFDictionaryRef encoderSpecification, CFDictionaryRef sourceAttributes,
                                    CFAllocatorRef, VTCompressionOutputCallback outputCallback, void*,
                                    VTCompressionSessionRef* out)
{
    clearDetail();
    if (!out)
        return fail(kVTParameterErr, "no output for the session");
    *out = nullptr;
    if (width <= 0 || height <= 0 || width > static_cast<std::int32_t>(kMaxPixelBufferSide) ||
        height > static_cast<std::int32_t>(kMaxPixelBufferSide))
        return fail(kVTParameterErr,
                    "frame size " + std::to_string(width) + "x" + std::to_string(height) + " outside 1x1 to 32768x32768");
    if (outputCallback)
        return fail(kVTParameterErr, "output callbacks are not supported; encode with an output handler");
    if (encoderSpecification && !objectAs<DalvCFDictionary>(encoderSpecification))
        return fail(kVTParameterErr, "the encoder specification is not a dictionary");
    const ProResKind* kind = proResKind(codecType);
    if (!kind)
        return fail(kVTCouldNotFindVideoEncoderErr, "the codec type is not one of the six ProRes kinds");
    auto* s = new (std::nothrow) DalvVTCompressionSession;
    if (!s)
        return kVTAllocationFailedErr;
    // Releases the half-built session on each early return below; it is disarmed once the caller
    // owns the reference.
    struct Guard {
        DalvVTCompressionSession* s;
        ~Guard()
        {
            if (s)
                s->release();
        }
    } guard{s};
    s->kind = kind;
    s->width = width;
    s->height = height;
    // Read once, so a later change of the setting affects new sessions only.
    s->threads = dalvVTSettings().codecThreads;
    if (const OSStatus st = checkSourceAttributes(*s, sourceAttributes))
        return st;
    if (const OSStatus st = CMVideoFormatDescriptionCreate(kCFAllocatorDefault, codecType, width, height, nullptr, &s->format))
        return st;
    s->frame.reset(av_frame_alloc());
    s->packet.reset(av_packet_alloc());
    if (!s->frame || !s->packet)
        return kVTAllocationFailedErr;
    if (const OSStatus st = openEncoder(*s))
        return st;
    // Must follow openEncoder, which chooses the pixel format; av_frame_get_buffer needs format,
    // width and height to size the planes.
    s->frame->format = s->codec->pix_fmt;
    s->frame->width = width;
    s->frame->height = height;
    if (const int e = av_frame_get_buffer(s->frame.get(), 0); e < 0)
        return fail(kVTAllocationFailedErr, "no frame for the encoder: " + avErrorText(e));
    ++gCompressionSessionsMade;
    *out = s;
    guard.s = nullptr;
    return noErr;
}

// Bad arguments are returned directly and the handler does not run. Once encoding has started, its
// status goes to the handler and the call itself returns noErr.
OSStatus DalvVT::compressionSessionEncodeFrame(VTCompressionSessionRef session, CVImageBufferRef imageBuffer,
                                                          CMTime presentationTimeStamp, CMTime,
                                                          CFDictionaryRef frameProperties, VTEncodeInfoFlags* infoFlagsOut,
                                                          const VTCompressionOutputHandler& outputHandler)
{
    clearDetail();
    if (infoFlagsOut)
        *infoFlagsOut = 0;
    if (!objectAs<DalvVTCompressionSession>(session) || session->invalidated)
        return fail(kVTInvalidSessionErr, "the session is null or invalidated");
    const auto* pixels = objectAs<DalvCVPixelBuffer>(imageBuffer);
    if (!pixels || !outputHandler)
        return fail(kVTParameterErr, "no pixel buffer or no output handler");
    if (frameProperties && !objectAs<DalvCFDictionary>(frameProperties))
        return fail(kVTParameterErr, "the frame properties are not a dictionary");
    if (pixels->pixelFormat != kCVPixelFormatType_4444AYpCbCr16 ||
        pixels->width != static_cast<std::size_t>(session->width) ||
        pixels->height != static_cast<std::size_t>(session->height))
        return fail(kVTParameterErr, "the pixel buffer is not a 'y416' buffer of the session's size");
    // Waits for the previous frame's handler, which keeps handlers in frame order. It also leaves
    // handlerThread free: assigning to a joinable std::thread would end the process.
    session->joinHandler();
    CMSampleBufferRef sample = nullptr;
    OSStatus status;
    try {
        status = encodePixels(*session, *pixels, presentationTimeStamp, &sample);
    } catch (const std::bad_alloc&) {
        status = fail(kVTAllocationFailedErr, "out of memory");
    }
    if (dalvVTSettings().encodeHandlerOnThread) {
        try {
            // Captures copies because the thread can outlive this call, and takes over the
            // reference to the sample.
            session->handlerThread = std::thread([handler = outputHandler, status, sample] {
                // An exception that leaves a thread's function ends the process, so it is stopped
                // here.
                try {
                    handler(status, 0, sample);
                } catch (...) {
                    // Nothing can receive it on this thread.
                }
                CFRelease(sample);
            });
            return noErr;
        } catch (const std::exception&) {
            // No thread: run it here.
        }
    }
    // Releases the sample even when the handler throws to the caller. A handler that wants to keep
    // the sample must retain it.
    struct Release {
        CMSampleBufferRef s;
        ~Release() { CFRelease(s); }
    } release{sample};
    outputHandler(status, 0, sample);
    return noErr;
}

// The time is ignored: each encode call already takes its packet out of the encoder, so only a
// running handler can be pending.
OSStatus DalvVT::compressionSessionCompleteFrames(VTCompressionSessionRef session, CMTime)
{
    if (!objectAs<DalvVTCompressionSession>(session))
        return kVTInvalidSessionErr;
    session->joinHandler();
    return noErr;
}

void DalvVT::compressionSessionInvalidate(VTCompressionSessionRef session)
{
    if (objectAs<DalvVTCompressionSession>(session)) {
        // The handler finishes before the encoder is freed. The session object itself lives on
        // until its last reference is released.
        session->joinHandler();
        session->invalidated = true;
        session->codec.reset();
    }
}

OSStatus DalvVT::sessionSetProperty(VTSessionRef session, CFStringRef key, CFTypeRef value)
{
    clearDetail();
    auto* s = const_cast<DalvVTCompressionSession*>(objectAs<DalvVTCompressionSession>(session));
    if (!s) {
        // Any object that is not a compression session ends up here, whatever its key.
        if (session)
            return fail(kVTPropertyNotSupportedErr, "decompression sessions have no settable properties");
        return fail(kVTParameterErr, "no session");
    }
    if (s->invalidated)
        return kVTInvalidSessionErr;
    if (!CFEqual(key, kVTCompressionPropertyKey_YCbCrMatrix))
        return fail(kVTPropertyNotSupportedErr, "only the Y'CbCr matrix can be set");
    for (const auto& m : kMatrices)
        if (CFEqual(value, *m.matrix)) {
            // Takes effect from the next encoded frame, without opening the encoder again.
            s->colorSpace = m.colorSpace;
            return noErr;
        }
    return fail(kVTParameterErr, "unknown Y'CbCr matrix");
}
