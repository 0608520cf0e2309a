/*
 * Keeps the process-wide state and lookups behind the library's diagnostics: texts for status
 * codes, counters of sessions made, and the current settings. The counters are atomics that other
 * sources reach through Object.h and clients read through the two functions here. The settings are
 * copied in and out under one mutex, so callers never hold a reference to the shared object.
 */
#include <VideoToolbox/VideoToolbox.h>

#include <atomic>
#include <mutex>

namespace {

// Searched from the top by dalvOSStatusText, so if two constants had the same value the earlier
// text would win. Otherwise the order is free.
constexpr struct {
    OSStatus status;
    const char* text;
} kStatusTexts[] = {
    {noErr, "no error"},
    {kCVReturnInvalidArgument, "invalid argument"},
    {kCVReturnAllocationFailed, "allocation failed"},
    {kCVReturnInvalidPixelFormat, "invalid pixel format"},
    {kCVReturnInvalidSize, "invalid size"},
    {kCVReturnPixelBufferNotMetalCompatible, "pixel buffer not Metal compatible"},
    {kCMBlockBufferStructureAllocationFailedErr, "block buffer structure allocation failed"},
    {kCMBlockBufferBlockAllocationFailedErr, "block buffer memory allocation failed"},
    {kCMBlockBufferBadCustomBlockSourceErr, "bad custom block source"},
    {kCMBlockBufferBadOffsetParameterErr, "bad block buffer offset"},
    {kCMBlockBufferBadLengthParameterErr, "bad block buffer length"},
    {kCMBlockBufferBadPointerParameterErr, "bad block buffer pointer"},
    {kCMFormatDescriptionError_InvalidParameter, "invalid format description parameter"},
    {kCMFormatDescriptionError_AllocationFailed, "format description allocation failed"},
    {kCMSampleBufferError_AllocationFailed, "sample buffer allocation failed"},
    {kCMSampleBufferError_RequiredParameterMissing, "sample buffer parameter missing or invalid"},
    {kCMSampleBufferError_InvalidMediaFormat, "invalid media format"},
    {kVTPropertyNotSupportedErr, "property not supported"},
    {kVTPropertyReadOnlyErr, "property read-only"},
    {kVTParameterErr, "invalid parameter"},
    {kVTInvalidSessionErr, "invalid session"},
    {kVTAllocationFailedErr, "allocation failed"},
    {kVTPixelTransferNotSupportedErr, "pixel transfer not supported"},
    {kVTCouldNotFindVideoDecoderErr, "no video decoder for the format"},
    {kVTCouldNotCreateInstanceErr, "could not create the codec instance"},
    {kVTCouldNotFindVideoEncoderErr, "no video encoder for the format"},
    {kVTVideoDecoderBadDataErr, "bad data for the video decoder"},
    {kVTVideoDecoderUnsupportedDataFormatErr, "unsupported data format"},
    {kVTVideoDecoderMalfunctionErr, "video decoder malfunction"},
    {kVTVideoEncoderMalfunctionErr, "video encoder malfunction"},
    {kVTFormatDescriptionChangeNotSupportedErr, "format description change not supported"},
};

// Needed because a settings object is copied as a whole, which is not atomic.
std::mutex gSettingsMutex; // guards gSettings
DalvVTSettings gSettings;

} // namespace

namespace DalvVT {
// The definitions of the externs in Object.h; both start at zero.
std::atomic<std::uint64_t> gDecompressionSessionsMade{0};
std::atomic<std::uint64_t> gCompressionSessionsMade{0};
} // namespace DalvVT

std::uint64_t dalvVTDecompressionSessionsMade()
{
    // A snapshot: sessions made on other threads may raise the count right after the load.
    return DalvVT::gDecompressionSessionsMade.load();
}

std::uint64_t dalvVTCompressionSessionsMade()
{
    return DalvVT::gCompressionSessionsMade.load();
}

const char* dalvOSStatusText(OSStatus status)
{
    // The returned text is a string literal: it lives as long as the program and must not be
    // freed. A code not in the table, such as -1, gives "unknown status", so the result is never
    // null.
    for (const auto& entry : kStatusTexts)
        if (entry.status == status)
            return entry.text;
    return "unknown status";
}

void dalvVTSetSettings(const DalvVTSettings& settings)
{
    std::lock_guard lock(gSettingsMutex);
    // Replaces all settings at once; to change one field, a caller reads the settings, edits the
    // copy and sets it back. Two threads doing so at the same time can lose one of the changes.
    gSettings = settings;
}

DalvVTSettings dalvVTSettings()
{
    std::lock_guard lock(gSettingsMutex);
    // The copy is made before the lock is released, so it cannot mix fields of two different
    // settings.
    return gSettings;
}
