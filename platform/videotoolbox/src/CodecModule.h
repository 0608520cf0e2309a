/*
 * Declares the session functions that the codec module implements and the table of pointers
 * through which they are reached without linking to them. A caller opens the module by file name,
 * looks up the one C symbol and gets the table from it; calls then go through the table's
 * pointers. Both sides must be built from matching declarations, because nothing checks a
 * signature once the symbol has been looked up by name.
 */
#pragma once

// The sessions live in a module of their own, libDalvVideoToolboxCodecs.so beside this library,
// loaded on the first session call: programs that never make a session do not load libavcodec and
// its many dependencies. The public session functions forward to the module's entries.

#include <VideoToolbox/VideoToolbox.h>

#include <cstddef>

namespace DalvVT {

OSStatus decompressionSessionCreate(CFAllocatorRef allocator, CMVideoFormatDescriptionRef videoFormatDescription,
                                    CFDictionaryRef videoDecoderSpecification,
                                    CFDictionaryRef destinationImageBufferAttributes,
                                    const VTDecompressionOutputCallbackRecord* outputCallback,
                                    VTDecompressionSessionRef* decompressionSessionOut);
OSStatus decompressionSessionDecodeFrame(VTDecompressionSessionRef session, CMSampleBufferRef sampleBuffer,
                                         VTDecodeFrameFlags decodeFlags, VTDecodeInfoFlags* infoFlagsOut,
                                         const VTDecompressionOutputHandler& outputHandler);
void decompressionSessionInvalidate(VTDecompressionSessionRef session);
OSStatus compressionSessionCreate(CFAllocatorRef allocator, std::int32_t width, std::int32_t height,
                                  CMVideoCodecType codecType, CFDictionaryRef encoderSpecification,
                                  CFDictionaryRef sourceImageBufferAttributes, CFAllocatorRef compressedDataAllocator,
                                  VTCompressionOutputCallback outputCallback, void* outputCallbackRefCon,
                                  VTCompressionSessionRef* compressionSessionOut);
OSStatus compressionSessionEncodeFrame(VTCompressionSessionRef session, CVImageBufferRef imageBuffer,
                                       CMTime presentationTimeStamp, CMTime duration, CFDictionaryRef frameProperties,
                                       VTEncodeInfoFlags* infoFlagsOut, const VTCompressionOutputHandler& outputHandler);
OSStatus compressionSessionCompleteFrames(VTCompressionSessionRef session, CMTime completeUntilPresentationTimeStamp);
void compressionSessionInvalidate(VTCompressionSessionRef session);
OSStatus sessionSetProperty(VTSessionRef session, CFStringRef propertyKey, CFTypeRef propertyValue);

// The module's entry table; `size` is sizeof(CodecEntries) of the module's build.
struct CodecEntries {
    // Stays first so that it can be read before the rest of the layout is relied on. It changes
    // when entries are added or removed, but not when two are swapped or a signature changes.
    std::size_t size;
    // decltype takes each pointer type from the declaration above, so a changed signature carries
    // over to the table without a second edit here.
    decltype(&decompressionSessionCreate) createDecompression;
    decltype(&decompressionSessionDecodeFrame) decodeFrame;
    decltype(&decompressionSessionInvalidate) invalidateDecompression;
    decltype(&compressionSessionCreate) createCompression;
    decltype(&compressionSessionEncodeFrame) encodeFrame;
    decltype(&compressionSessionCompleteFrames) completeFrames;
    decltype(&compressionSessionInvalidate) invalidateCompression;
    decltype(&sessionSetProperty) setProperty;
};

inline constexpr const char* kCodecModuleFile = "libDalvVideoToolboxCodecs.so";
// Must equal the name of the extern "C" function declared below, since a lookup by string gets no
// help from the compiler.
inline constexpr const char* kCodecEntriesSymbol = "dalvVTCodecEntries";

} // namespace DalvVT

extern "C" const DalvVT::CodecEntries* dalvVTCodecEntries();
