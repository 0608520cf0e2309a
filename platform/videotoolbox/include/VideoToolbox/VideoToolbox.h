#pragma once

// VideoToolbox sessions for the six ProRes kinds over libavcodec ('prores' decoder, 'prores_ks'
// encoder), exchanging 'y416' pixel buffers. A session is used by one thread at a time.
//
// Decoding is synchronous: the output handler has run when the decode call returns (slice threads
// only, never frame threads). A frame whose coded size differs from the session's is handed to the
// handler as kVTVideoDecoderBadDataErr without an image. Encoding hands the handler one key frame per
// call; the handler runs before the call returns unless the stand-in's settings move it to a thread
// of the session (dalvVTSetSettings). Failures are negative OSStatus values; dalvOSStatusText names them.

#include <CoreVideo/CoreVideo.h>

#include <functional>

enum : OSStatus {
    kVTPropertyNotSupportedErr = -12900,
    kVTPropertyReadOnlyErr = -12901,
    kVTParameterErr = -12902,
    kVTInvalidSessionErr = -12903,
    kVTAllocationFailedErr = -12904,
    kVTPixelTransferNotSupportedErr = -12905,
    kVTCouldNotFindVideoDecoderErr = -12906,
    kVTCouldNotCreateInstanceErr = -12907,
    kVTCouldNotFindVideoEncoderErr = -12908,
    kVTVideoDecoderBadDataErr = -12909,
    kVTVideoDecoderUnsupportedDataFormatErr = -12910,
    kVTVideoDecoderMalfunctionErr = -12911,
    kVTVideoEncoderMalfunctionErr = -12912,
    kVTFormatDescriptionChangeNotSupportedErr = -12916,
};

using VTDecodeFrameFlags = std::uint32_t;
using VTDecodeInfoFlags = std::uint32_t;
using VTEncodeInfoFlags = std::uint32_t;

using VTSessionRef = CFTypeRef;
using VTDecompressionSessionRef = struct DalvVTDecompressionSession*;
using VTCompressionSessionRef = struct DalvVTCompressionSession*;

// Decoder and encoder specification keys, compression properties, frame options.
extern const CFStringRef kVTVideoEncoderSpecification_EnableHardwareAcceleratedVideoEncoder;
extern const CFStringRef kVTCompressionPropertyKey_NumberOfPendingFrames;
extern const CFStringRef kVTCompressionPropertyKey_YCbCrMatrix;
extern const CFStringRef kVTEncodeFrameOptionKey_ForceKeyFrame;

// Sessions are only used with output handlers: a callback record is accepted and must be null.
struct VTDecompressionOutputCallbackRecord;
using VTCompressionOutputCallback = void (*)(void* outputCallbackRefCon, void* sourceFrameRefCon, OSStatus status,
                                             VTEncodeInfoFlags infoFlags, CMSampleBufferRef sampleBuffer);

using VTDecompressionOutputHandler = std::function<void(OSStatus status, VTDecodeInfoFlags infoFlags,
                                                        CVImageBufferRef imageBuffer, CMTime presentationTimeStamp,
                                                        CMTime presentationDuration)>;
using VTCompressionOutputHandler =
    std::function<void(OSStatus status, VTEncodeInfoFlags infoFlags, CMSampleBufferRef sampleBuffer)>;

// The destination attributes must ask for 'y416' and may give the width and height, which must then
// be the format description's; the image buffers handed out come from a pool of the session and are
// reused once every other reference to them has gone.
OSStatus VTDecompressionSessionCreate(CFAllocatorRef allocator, CMVideoFormatDescriptionRef videoFormatDescription,
                                      CFDictionaryRef videoDecoderSpecification,
                                      CFDictionaryRef destinationImageBufferAttributes,
                                      const VTDecompressionOutputCallbackRecord* outputCallback,
                                      VTDecompressionSessionRef* decompressionSessionOut);
OSStatus VTDecompressionSessionDecodeFrameWithOutputHandler(VTDecompressionSessionRef session,
                                                            CMSampleBufferRef sampleBuffer,
                                                            VTDecodeFrameFlags decodeFlags,
                                                            VTDecodeInfoFlags* infoFlagsOut,
                                                            const VTDecompressionOutputHandler& outputHandler);
void VTDecompressionSessionInvalidate(VTDecompressionSessionRef session);

// The source attributes, when given, must describe 'y416' pixels (kCVPixelFormatConstant or
// kCVPixelBufferPixelFormatTypeKey). The callback must be null (handlers are used).
OSStatus VTCompressionSessionCreate(CFAllocatorRef allocator, std::int32_t width, std::int32_t height,
                                    CMVideoCodecType codecType, CFDictionaryRef encoderSpecification,
                                    CFDictionaryRef sourceImageBufferAttributes,
                                    CFAllocatorRef compressedDataAllocator, VTCompressionOutputCallback outputCallback,
                                    void* outputCallbackRefCon, VTCompressionSessionRef* compressionSessionOut);
// The pixel buffer must be a 'y416' buffer of the session's size. Every frame is a key frame.
OSStatus VTCompressionSessionEncodeFrameWithOutputHandler(VTCompressionSessionRef session,
                                                          CVImageBufferRef imageBuffer, CMTime presentationTimeStamp,
                                                          CMTime duration, CFDictionaryRef frameProperties,
                                                          VTEncodeInfoFlags* infoFlagsOut,
                                                          const VTCompressionOutputHandler& outputHandler);
// Waits for a handler still running on the session's thread.
OSStatus VTCompressionSessionCompleteFrames(VTCompressionSessionRef session, CMTime completeUntilPresentationTimeStamp);
void VTCompressionSessionInvalidate(VTCompressionSessionRef session);

// Compression sessions know kVTCompressionPropertyKey_YCbCrMatrix (the 709, 601 and 2020 matrices,
// written into each frame's colour tag); other keys give kVTPropertyNotSupportedErr.
OSStatus VTSessionSetProperty(VTSessionRef session, CFStringRef propertyKey, CFTypeRef propertyValue);

// The stand-in's own settings, read when a session is made (threads, row padding) or a frame is
// encoded (handler thread). Process-wide; any thread.
struct DalvVTSettings {
    int codecThreads = 0;               // slice threads per session; 0: one per core
    std::size_t extraBytesPerRow = 0;   // added to each decoded row before the 64-byte alignment
    bool encodeHandlerOnThread = false; // run the compression output handler on a session thread
};
void dalvVTSetSettings(const DalvVTSettings& settings);
DalvVTSettings dalvVTSettings();

// How many sessions of each kind this process has made (for tests of session reuse).
std::uint64_t dalvVTDecompressionSessionsMade();
std::uint64_t dalvVTCompressionSessionsMade();

// A fixed text for a status of these frameworks ("unknown status" otherwise); never fails.
const char* dalvOSStatusText(OSStatus status);
// The detail of the last failure on the calling thread (for example the sizes of a size mismatch);
// empty when none. Valid until the thread's next call into the stand-in.
const char* dalvVTLastErrorDetail();
