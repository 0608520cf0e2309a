// The public session functions: each loads the codec module once (from the folder of this library,
// never from a search path) and forwards to it. Without the module, creating a session fails with
// the loader's text as the detail; calls on sessions that cannot exist fail or do nothing.

#include "CodecModule.h"
#include "Object.h"

#include <dlfcn.h>

#include <string>

namespace {

// The outcome of the single load attempt: either entries is set and error is empty, or entries is
// null and error says why.
struct LoadedModule {
    const DalvVT::CodecEntries* entries = nullptr;
    std::string error;
};

// Asks the dynamic linker which loaded image contains this very function, so the answer follows
// the library wherever it is installed. The result is empty when the lookup fails or the path has
// no slash.
std::string folderOfThisLibrary()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&folderOfThisLibrary), &info) || !info.dli_fname)
        return {};
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    // The slash is kept so that a file name can be appended directly: "/opt/lib/libx.so" gives
    // "/opt/lib/".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

LoadedModule load()
{
    LoadedModule loaded;
    const std::string folder = folderOfThisLibrary();
    // Must stop here: with an empty folder the path would be a bare file name, and dlopen looks
    // those up in its search path.
    if (folder.empty()) {
        loaded.error = "the folder of the VideoToolbox library is unknown";
        return loaded;
    }
    const std::string path = folder + DalvVT::kCodecModuleFile;
    // Never closed: sessions and their pixel buffers carry the module's code.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the module's undefined symbols during the load, so a missing function
    // shows up here with a text instead of at some later call. dlerror may return null, from which
    // a std::string must not be built; the path then stands in.
    if (!handle) {
        const char* text = dlerror();
        loaded.error = "codec module not loaded: " + std::string(text ? text : path);
        return loaded;
    }
    using EntriesFunction = const DalvVT::CodecEntries* (*)();
    // A missing symbol gives a null function, which is not called and ends in the same error as a
    // null table.
    auto function = reinterpret_cast<EntriesFunction>(dlsym(handle, DalvVT::kCodecEntriesSymbol));
    const DalvVT::CodecEntries* entries = function ? function() : nullptr;
    // The table carries its own size. A module built with a table of another size would have its
    // function pointers at other offsets, so the sizes are compared before any entry is called.
    if (!entries || entries->size != sizeof(DalvVT::CodecEntries)) {
        loaded.error = "codec module " + path + " does not match this library";
        return loaded;
    }
    loaded.entries = entries;
    return loaded;
}

const LoadedModule& module()
{
    // The first caller runs load() and concurrent callers wait for it, as the language guarantees
    // for local statics. A failure is kept as well: a module that appears later is not picked up
    // until the process restarts.
    static const LoadedModule loaded = load();
    return loaded;
}

// Null when the load failed, so each public function tests it before it forwards. After the first
// call the test costs little more than a static's guard check.
const DalvVT::CodecEntries* entries()
{
    return module().entries;
}

// Replaces whatever detail the calling thread still had with the load error, then hands back the
// status chosen by the caller.
OSStatus moduleMissing(OSStatus status)
{
    DalvVT::clearDetail();
    return DalvVT::fail(status, module().error);
}

} // namespace

OSStatus VTDecompressionSessionCreate(CFAllocatorRef allocator, CMVideoFormatDescriptionRef formatDescription,
                                      CFDictionaryRef decoderSpecification, CFDictionaryRef attributes,
                                      const VTDecompressionOutputCallbackRecord* outputCallback,
                                      VTDecompressionSessionRef* out)
{
    // The first session call of the process triggers the load here. On failure the output is
    // nulled, so the caller is not left with an old or uninitialised reference.
    if (!entries()) {
        if (out)
            *out = nullptr;
        return moduleMissing(kVTCouldNotFindVideoDecoderErr);
    }
    // The table entry takes the same arguments in the same order as the public function, so a
    // changed signature has to be changed in CodecEntries too.
    return entries()->createDecompression(allocator, formatDescription, decoderSpecification, attributes,
                                          outputCallback, out);
}

OSStatus VTDecompressionSessionDecodeFrameWithOutputHandler(VTDecompressionSessionRef session,
                                                            CMSampleBufferRef sampleBuffer,
                                                            VTDecodeFrameFlags decodeFlags,
                                                            VTDecodeInfoFlags* infoFlagsOut,
                                                            const VTDecompressionOutputHandler& outputHandler)
{
    // Sessions come only from the module, so without it whatever reference was passed cannot be a
    // valid one.
    if (!entries())
        return moduleMissing(kVTInvalidSessionErr);
    return entries()->decodeFrame(session, sampleBuffer, decodeFlags, infoFlagsOut, outputHandler);
}

void VTDecompressionSessionInvalidate(VTDecompressionSessionRef session)
{
    // There is no status to return, so a missing module is passed over silently and the thread's
    // detail stays as it was.
    if (entries())
        entries()->invalidateDecompression(session);
}

OSStatus VTCompressionSessionCreate(CFAllocatorRef allocator, std::int32_t width, std::int32_t height,
                                    CMVideoCodecType codecType, CFDictionaryRef encoderSpecification,
                                    CFDictionaryRef sourceAttributes, CFAllocatorRef compressedDataAllocator,
                                    VTCompressionOutputCallback outputCallback, void* outputCallbackRefCon,
                                    VTCompressionSessionRef* out)
{
    // Mirrors the decompression side, but reports a missing encoder, so the status alone tells
    // which direction failed.
    if (!entries()) {
        if (out)
            *out = nullptr;
        return moduleMissing(kVTCouldNotFindVideoEncoderErr);
    }
    return entries()->createCompression(allocator, width, height, codecType, encoderSpecification, sourceAttributes,
                                        compressedDataAllocator, outputCallback, outputCallbackRefCon, out);
}

OSStatus VTCompressionSessionEncodeFrameWithOutputHandler(VTCompressionSessionRef session,
                                                          CVImageBufferRef imageBuffer, CMTime presentationTimeStamp,
                                                          CMTime duration, CFDictionaryRef frameProperties,
                                                          VTEncodeInfoFlags* infoFlagsOut,
                                                          const VTCompressionOutputHandler& outputHandler)
{
    if (!entries())
        return moduleMissing(kVTInvalidSessionErr);
    return entries()->encodeFrame(session, imageBuffer, presentationTimeStamp, duration, frameProperties, infoFlagsOut,
                                  outputHandler);
}

OSStatus VTCompressionSessionCompleteFrames(VTCompressionSessionRef session, CMTime completeUntil)
{
    if (!entries())
        return moduleMissing(kVTInvalidSessionErr);
    // The time is passed on unexamined; what it means for pending frames is decided in the module.
    return entries()->completeFrames(session, completeUntil);
}

void VTCompressionSessionInvalidate(VTCompressionSessionRef session)
{
    if (entries())
        entries()->invalidateCompression(session);
}

OSStatus VTSessionSetProperty(VTSessionRef session, CFStringRef propertyKey, CFTypeRef propertyValue)
{
    if (!entries())
        return moduleMissing(kVTInvalidSessionErr);
    // One entry serves both kinds of session, so telling them apart is left to the module.
    return entries()->setProperty(session, propertyKey, propertyValue);
}
