/*
 * Reads an MXF clip through the ulvomxf C library. The library parses the file through callbacks
 * into a FileReader; the reader asks it where packages, pictures, sound and metadata lie, and then
 * reads those bytes itself. Reading calls first check that the clip is open, not being recovered
 * and not in need of recovery; a clip that needs it must go through recover first. Library errors
 * and short reads become exceptions. Two mutexes guard the handle and the shared buffers, so
 * helpers differ in which lock they take and which they expect to be held.
 */
#include "DalvLib/Input/MxfReader.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/Input/FileReader.h"
#include "DalvLib/Metadata/Converter/DescriptiveMxfConverter.h"
#include "DalvLib/Metadata/Converter/DynamicMxfConverter.h"
#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"
#include "DalvLib/Metadata/Converter/StaticMxfConverter.h"
#include "DalvLib/MxfInitializer.h"
#include "DalvLib/Rational.h"

#include "ulvomxf/library.h"
#include "ulvomxf/metadata.h"
#include "ulvomxf/reader.h"
#include "ulvomxf/sound_labels.h"
#include "ulvomxf/recovery.h"
#include "ulvomxf/status.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>

namespace DalvLib::Input {

namespace {

// Recovery mode when the index cannot be read, and other makers' essences and metadata.
constexpr std::uint32_t kOpenOptions = ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT;
// Room for labels in getUnknownPrimerPackEntries; entries beyond it are dropped.
constexpr std::uint32_t kMaxUnknownPrimerEntries = 100;

// Lets unique_ptr close the handle on each way out, also when an exception ends the opening.
struct HandleDeleter {
    void operator()(ulvomxf_file_t* handle) const noexcept { ulvomxf_close(handle); }
};

const char* statusText(ulvomxf_status_t status)
{
    return ulvomxf_strerror(status);
}

} // namespace

// The library gets the address of this object as its user pointer, so the object must stay where
// it is; moving an MxfReader moves only the pointer to it. Members are destroyed in reverse order,
// so handle is closed while file and initializer still exist. Keep that order when adding members.
struct MxfReader::Impl {
    MxfInitializer initializer;
    FileReader file;
    std::string path;
    std::unique_ptr<ulvomxf_file_t, HandleDeleter> handle;
    // Kept after an attempt whatever its outcome, until the next attempt replaces it.
    std::unique_ptr<ulvomxf_recovery_t> recoveryResult;
    // The handle is used by one thread at a time: every library call holds libraryMutex. fileMutex guards
    // packageBuffer and metadataBuffer; it is taken before libraryMutex, never after.
    std::mutex libraryMutex;
    std::mutex fileMutex;
    // Both buffers only grow, so they may be larger than the current item and hold bytes of an
    // earlier one. Code that uses them must go by the item's length, not by size().
    std::vector<std::uint8_t> packageBuffer;
    std::vector<std::uint8_t> metadataBuffer;
    bool needsRecovery = false;
    std::uint32_t pictureEssenceType = 0;
    std::uint32_t soundEssenceType = 0;
    std::uint32_t audioStreamCount = 0;
    std::uint64_t duration = 0;
    std::unique_ptr<StaticMetadata> staticMetadata;
    // One entry per audio stream, filled by buildStaticMetadata; readFrame depends on it.
    std::vector<std::uint32_t> bytesPerSample;
    // Set only while recover runs, and even then it may be empty.
    ProgressFunction progress;
    // Atomic because cancelRecovery sets it from another thread while recover holds libraryMutex.
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> recovering{false};
    // What a callback caught; rethrown once the library call that ran it has returned (under libraryMutex).
    std::exception_ptr callbackError;
    // The picture span readImagePart looked up last: a picture read in pieces asks for its frame's span
    // once, not once a piece. Forgotten when a recovery replaces the index. Under libraryMutex.
    struct PictureSpan {
        std::uint64_t frame = UINT64_MAX;
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
    } lastPartSpan;
    // The PTP time of the frame whose picture was read from its start last: the system item before the
    // picture is read with it, so the frame's metadata read after the picture goes on forward. Under
    // fileMutex; forgotten with lastPartSpan.
    struct PackageTime {
        std::uint64_t frame = UINT64_MAX;
        // Empty if the frame was read and has no PTP time; that answer is remembered just like a
        // time.
        std::optional<Metadata::PtpTimestamp> ptp;
    } lastPackageTime;

    // --- callbacks: no exception crosses the library ---

    static std::int64_t readCallback(ulvomxf_media_buffer_t* buffer, std::uint64_t offset,
                                     const ulvomxf_file_position_t* position, std::uint64_t length, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        if (buffer == nullptr || buffer->data == nullptr || position == nullptr || self == nullptr)
            return -1;
        try {
            // The offset counts from the start of the file or, with from_end set, from its end:
            // -100 in a file of 1000 bytes means position 900.
            std::int64_t at = position->offset;
            if (position->from_end != 0 && __builtin_add_overflow(at, self->file.size(), &at))
                return -1;
            if (at < 0 || length > static_cast<std::uint64_t>(INT64_MAX))
                return -1;
            // A read at or past the end is answered with 0 bytes and not as an error.
            if (at >= self->file.size())
                return 0;
            // offset is the place in the library's buffer, while at is the place in the file. The
            // count returned may be smaller than length near the end of the file.
            const auto n = self->file.readAt(buffer->data + offset, static_cast<std::size_t>(length), at);
            return static_cast<std::int64_t>(n);
        } catch (...) {
            // The -1 only tells the library that the read failed; the caller gets this exception
            // in place of the library's status.
            self->callbackError = std::current_exception();
            return -1;
        }
    }

    static int fileSizeCallback(std::int64_t* size, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        if (size == nullptr || self == nullptr)
            return -1;
        *size = self->file.size();
        return 0;
    }

    static void progressCallback(const char* message, void* user, float fraction)
    {
        auto* self = static_cast<Impl*>(user);
        if (self == nullptr)
            return;
        try {
            // Thrown only to be caught just below, so a null message takes the same way as a
            // failing receiver.
            if (message == nullptr)
                DALV_THROW(MXF_ERROR, "Recovery progress called with nulllptr message");
            if (self->progress)
                self->progress(std::string_view(message), fraction);
        } catch (...) {
            // Keeps the first failure if the library calls again before it stops.
            if (!self->callbackError)
                self->callbackError = std::current_exception();
        }
    }

    // A failed progress receiver also stops the recovery.
    static int cancelCallback(void* user)
    {
        auto* self = static_cast<Impl*>(user);
        if (self == nullptr)
            return 1;
        return self->cancelRequested.load() || self->callbackError ? 1 : 0;
    }

    // After every library call, under libraryMutex.
    void rethrowCallbackError()
    {
        // Taken out before it is thrown, so the next library call does not meet an old error.
        if (callbackError) {
            std::exception_ptr e = std::move(callbackError);
            callbackError = nullptr;
            std::rethrow_exception(e);
        }
    }

    // A library call that may read through the callbacks; returns its status.
    template <typename F>
    ulvomxf_status_t call(F&& f)
    {
        // The caller holds libraryMutex, except in the constructor, where no other thread can know
        // the reader yet. An exception kept by a callback goes before the status.
        const ulvomxf_status_t status = f(handle.get());
        rethrowCallbackError();
        return status;
    }

    // --- guards ---

    void requireOpen() const
    {
        if (!handle)
            DALV_THROW(INVALID_STATE, "Could not perform read action on non open MXF file.");
    }
    void requireNotRecovering() const
    {
        if (recovering.load())
            DALV_THROW(INVALID_STATE, "Could not perform any action on a clip during clip recovery.");
    }
    void requireReadable() const
    {
        requireOpen();
        // Tested before needsRecovery, which is still true while a recovery runs, so the caller
        // gets the message that fits.
        requireNotRecovering();
        if (needsRecovery)
            DALV_THROW(INVALID_STATE, "Could not perform any action on a clip, which needs recovery.");
    }

    // --- opening ---

    void openInLibrary()
    {
        ulvomxf_callbacks_t callbacks{};
        callbacks.read = &readCallback;
        callbacks.get_file_size = &fileSizeCallback;
        callbacks.recovery_progress = &progressCallback;
        callbacks.cancel_requested = &cancelCallback;
        // Handed back to each callback, which casts it to Impl; hence the fixed address.
        callbacks.user = this;
        callbacks.min_io = 1;
        ulvomxf_status_t status = 0;
        // Held apart from handle until it has proved usable, so a failed reopening leaves the old
        // handle in place.
        std::unique_ptr<ulvomxf_file_t, HandleDeleter> opened(ulvomxf_open(&callbacks, kOpenOptions, &status));
        // Comes before the status check, so that a read error is reported as itself and not as a
        // general failure to open.
        rethrowCallbackError();
        if (!opened || status < 0)
            DALV_THROW(MXF_ERROR, "MxfReader: failed to open " << path << " for reading: " << statusText(status));
        handle = std::move(opened);
        // Not a failure: the handle exists, but the clip layout is read only after a recovery.
        needsRecovery = status == ULVOMXF_RECOVERY_NEEDED;
        if (!needsRecovery)
            readClipShape();
    }

    void readClipShape()
    {
        // Collected in locals and stored only when the three queries have succeeded, so a failure
        // does not leave a mix of old and new values.
        std::uint32_t picture = 0, sound = 0, streams = 0;
        std::uint64_t frames = 0;
        ulvomxf_status_t st = call([&](ulvomxf_file_t* h) { return ulvomxf_get_essence_types(h, &picture, &sound); });
        if (st == 0)
            st = call([&](ulvomxf_file_t* h) { return ulvomxf_get_duration(h, &frames); });
        if (st == 0)
            st = call([&](ulvomxf_file_t* h) { return ulvomxf_number_of_audio_streams_get(h, &streams); });
        if (st != 0)
            DALV_THROW(MXF_ERROR, "MxfReader: failed to read the clip layout of " << path << ": " << statusText(st));
        pictureEssenceType = picture;
        soundEssenceType = sound;
        duration = frames;
        audioStreamCount = streams;
    }

    // --- file reads ---

    // The range must lie inside the file before anything is allocated or read for it.
    void requireInFile(std::uint64_t offset, std::uint64_t length, const char* what, std::uint64_t frame) const
    {
        const auto size = static_cast<std::uint64_t>(file.size());
        // Written without offset + length, which could overflow. In a file of 1000 bytes, 200
        // bytes at 900 are refused because 200 > 100, while 100 bytes at 900 fit.
        if (offset > size || length > size - offset)
            DALV_THROW(MXF_ERROR, "MxfReader: " << what << " of frame " << frame << " (" << length << " bytes at "
                                                << offset << ") lies beyond the end of the file (" << size
                                                << " bytes)");
    }

    // May return fewer bytes than asked, so callers compare the result with length. The casts rely
    // on a range that requireInFile has accepted. It needs no lock for the file, as readAt does
    // not move the file position.
    std::uint64_t readInto(std::uint8_t* data, std::uint64_t length, std::uint64_t offset) const
    {
        return file.readAt(data, static_cast<std::size_t>(length), static_cast<std::int64_t>(offset));
    }

    // Offset and length of frame n's content package, checked against the file.
    std::pair<std::uint64_t, std::uint32_t> packageSpan(std::uint64_t n)
    {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        // Taken here, so callers must not hold libraryMutex; they may hold fileMutex, as readFrame
        // does.
        const std::lock_guard lock(libraryMutex);
        ulvomxf_status_t st = call([&](ulvomxf_file_t* h) { return ulvomxf_get_cp_offset(h, n, &offset); });
        if (st != 0)
            DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_cp_offset() fails with: " << statusText(st));
        st = call([&](ulvomxf_file_t* h) { return ulvomxf_get_cp_length(h, n, &length); });
        if (st != 0)
            DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_cp_length() fails with: " << statusText(st));
        requireInFile(offset, length, "content package", n);
        return {offset, length};
    }

    // Frame n's metadata record from its metadata item, read alone (no essence).
    ulvomxf_dynamic_metadata_t readMetadataRecord(std::uint64_t n)
    {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        {
            // Released after the lookup, because fileMutex has to be taken before libraryMutex;
            // both are then taken below in that order.
            const std::lock_guard lock(libraryMutex);
            const ulvomxf_status_t st =
                call([&](ulvomxf_file_t* h) { return ulvomxf_get_cp_metadata_offset(h, n, &offset, &length); });
            if (st != 0)
                DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_cp_metadata_offset() fails in frame "
                                          << n << " with: " << statusText(st));
        }
        requireInFile(offset, length, "metadata item", n);
        const std::lock_guard fileLock(fileMutex);
        if (metadataBuffer.size() < length)
            metadataBuffer.resize(length);
        const std::uint64_t got = readInto(metadataBuffer.data(), length, offset);
        if (got != length)
            DALV_THROW(MXF_ERROR, "MxfReader: Error getting dynamic metadata from mxf frame "
                                      << n << ": could only read " << got << " from " << length << " bytes");
        ulvomxf_dynamic_metadata_t record{};
        // Covers the bytes just read and not the whole buffer, whose rest may stem from a longer
        // item.
        const ulvomxf_region_t region{metadataBuffer.data(), got};
        const std::lock_guard lock(libraryMutex);
        const ulvomxf_status_t st = call([&](ulvomxf_file_t* h) { return ulvomxf_dyn_metadata(h, &region, &record); });
        if (st != 0)
            DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_dyn_metadata() fails with: " << statusText(st));
        return record;
    }

    // The caller holds libraryMutex. data is either the whole content package or only its head up
    // to the picture, which is enough because the time sits in the system item.
    std::optional<Metadata::PtpTimestamp> ptpOf(const std::uint8_t* data, std::uint64_t length)
    {
        std::uint8_t present = 0;
        std::uint32_t seconds = 0, nanoseconds = 0;
        // The region type takes a mutable pointer, hence the const_cast.
        const ulvomxf_region_t region{const_cast<std::uint8_t*>(data), length};
        const ulvomxf_status_t st = call(
            [&](ulvomxf_file_t* h) { return ulvomxf_read_ptp_timestamp(h, &region, &present, &seconds, &nanoseconds); });
        if (st != 0)
            DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_read_ptp_timestamp() fails with: " << statusText(st));
        if (present == 0)
            return std::nullopt;
        Metadata::PtpTimestamp t;
        t.nanoSeconds = nanoseconds;
        t.seconds = seconds;
        return t;
    }

    // The PTP time sits in the system item: only the package's bytes before the picture are read.
    std::optional<Metadata::PtpTimestamp> readPtpTimestamp(std::uint64_t n)
    {
        {
            const std::lock_guard fileLock(fileMutex);
            // Hit after keepPtpTimestamp has stored this frame. The lock ends with the block,
            // because the code below locks fileMutex again, which one thread cannot do twice.
            if (lastPackageTime.frame == n)
                return lastPackageTime.ptp;
        }
        const auto [offset, length] = packageSpan(n);
        std::uint32_t pictureOffset = 0;
        {
            const std::lock_guard lock(libraryMutex);
            const ulvomxf_status_t st =
                call([&](ulvomxf_file_t* h) { return ulvomxf_get_video_relative_offset(h, n, &pictureOffset); });
            if (st != 0)
                DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_video_relative_offset() fails with: " << statusText(st));
        }
        // A picture offset beyond the package is cut to the package's length: 5000 in a package of
        // 4000 bytes reads 4000.
        const std::uint64_t head = std::min<std::uint64_t>(pictureOffset, length);
        const std::lock_guard fileLock(fileMutex);
        if (packageBuffer.size() < head)
            packageBuffer.resize(head);
        const std::uint64_t got = readInto(packageBuffer.data(), head, offset);
        if (got != head)
            DALV_THROW(MXF_ERROR, "MxfReader: Error getting content package " << n << ": could only read " << got
                                                                             << " from " << head << " bytes");
        const std::lock_guard lock(libraryMutex);
        return ptpOf(packageBuffer.data(), head);
    }

    // Reads and keeps frame n's PTP time, as the first piece of its picture is about to be read.
    void keepPtpTimestamp(std::uint64_t n)
    {
        std::optional<Metadata::PtpTimestamp> ptp;
        // A failure here must not fail the picture read. Nothing is kept in that case, so
        // getDynamicMetadata reads the time anew.
        try {
            ptp = readPtpTimestamp(n);
        } catch (const ErrorValue&) {
            return; // the metadata read reports it
        }
        const std::lock_guard fileLock(fileMutex);
        // Only one frame is remembered; starting the picture of another frame replaces it.
        lastPackageTime = {n, ptp};
    }

    // --- timecode ---

    Timecode timecodeOf(std::uint64_t n)
    {
        const ulvomxf_timecode_descriptor_t* descriptor = nullptr;
        std::uint64_t start = 0;
        {
            const std::lock_guard lock(libraryMutex);
            ulvomxf_status_t st = call([&](ulvomxf_file_t* h) { return ulvomxf_timecode_descriptor_get(h, &descriptor); });
            if (st != 0 || descriptor == nullptr)
                DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_timecode_descriptor_get() fails with: " << statusText(st));
            st = call([&](ulvomxf_file_t* h) { return ulvomxf_get_start_timecode(h, &start); });
            if (st != 0)
                DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_start_timecode() fails with: " << statusText(st));
        }
        const ulvomxf_rational_t rate = descriptor->edit_rate;
        // The numerator has to fit the signed 32-bit value that Rational gets, and a zero
        // denominator would give no rate.
        if (rate.denominator == 0 || rate.numerator > static_cast<std::uint32_t>(INT32_MAX))
            DALV_THROW(MXF_ERROR, "MxfReader: invalid time code edit rate " << rate.numerator << "/"
                                                                            << rate.denominator);
        std::uint64_t count = 0;
        // The count is the clip's start plus the frame number: a start of 90000 and frame 24 give
        // 90024, which is then turned into a time code at the clip's rate.
        if (__builtin_add_overflow(start, n, &count))
            DALV_THROW(MXF_ERROR, "MxfReader: time code of frame " << n << " overflows");
        return MetadataUtils::frameToTimecode(
            count, Rational(static_cast<std::int32_t>(rate.numerator), rate.denominator), descriptor->drop_frame != 0);
    }

    // --- static metadata ---

    std::unique_ptr<StaticMetadata> buildStaticMetadata();
};

// Collects the descriptors, identifications and times under one lock, converts them, and then adds
// what depends on frame 0. It takes libraryMutex and may take fileMutex, so neither may be held on
// entry. The caller stores the result only on success, so after a failure the next call starts
// over.
std::unique_ptr<StaticMetadata> MxfReader::Impl::buildStaticMetadata()
{
    std::unique_lock lock(libraryMutex);
    const ulvomxf_picture_essence_descriptor* picture = nullptr;
    ulvomxf_status_t st = call([&](ulvomxf_file_t* h) { return ulvomxf_picture_essence_descriptor_get(h, &picture); });
    if (st != 0)
        DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_picture_essence_descriptor_get() fails with: " << statusText(st));
    if (picture == nullptr)
        DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_picture_essence_descriptor_get() could not read "
                              "ulvomxf_picture_essence_descriptor");
    // The result is thrown away: the call only tests whether the codec label is known, and its
    // exception is turned into INVALID_FORMAT.
    try {
        (void)MxfConverterUtils::videoCodecFromUl(picture->picture_essence_coding);
    } catch (const std::exception&) {
        DALV_THROW(INVALID_FORMAT, "Invalid video codec. Supported are ULVORAW, ULVORAW Vrx and ProRes.");
    }

    std::vector<ulvomxf_sound_essence_descriptor_t> sounds;
    for (std::uint32_t i = 0; i < audioStreamCount; ++i) {
        const ulvomxf_sound_essence_descriptor_t* sound = nullptr;
        st = call([&](ulvomxf_file_t* h) { return ulvomxf_aes3_sound_essence_descriptor_get(h, i, &sound); });
        if (st != 0 || sound == nullptr)
            DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_aes3_sound_essence_descriptor_get() fails with: "
                                      << statusText(st));
        // Copied by value, because the list is used again after the lock has been released.
        sounds.push_back(*sound);
    }

    std::uint32_t identificationCount = 0;
    st = call([&](ulvomxf_file_t* h) { return ulvomxf_get_number_of_identifications(h, &identificationCount); });
    if (st != 0)
        DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_number_of_identifications() fails with: " << statusText(st));
    std::vector<ulvomxf_identification_t> identifications(identificationCount);
    // Without identifications the list stays empty and the library is not asked to fill it.
    if (identificationCount != 0) {
        st = call([&](ulvomxf_file_t* h) {
            return ulvomxf_identifications_get(h, identifications.data(), identificationCount);
        });
        if (st != 0)
            DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_identification_list_get() fails with: " << statusText(st));
    }

    const ulvomxf_descriptive_metadata_t* descriptive = nullptr;
    st = call([&](ulvomxf_file_t* h) { return ulvomxf_descriptive_metadata_get(h, &descriptive); });
    if (st != 0 || descriptive == nullptr)
        DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_descriptive_metadata_get() fails with: " << statusText(st));

    const ulvomxf_timecode_descriptor_t* timecode = nullptr;
    st = call([&](ulvomxf_file_t* h) { return ulvomxf_timecode_descriptor_get(h, &timecode); });
    if (st != 0 || timecode == nullptr)
        DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_timecode_descriptor_get() fails with: " << statusText(st));

    auto metadata = std::make_unique<StaticMetadata>();
    std::uint64_t created = 0;
    st = call([&](ulvomxf_file_t* h) { return ulvomxf_get_creation_date(h, &created); });
    if (st != 0)
        DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_creation_date() fails with: " << statusText(st));
    // Splits the 64-bit date into bytes, the most significant first. The shifts run 56, 48 and so
    // on down to 0, so 0x0102030405060708 becomes 01 02 03 04 05 06 07 08.
    std::uint8_t creationDate[8];
    for (int i = 0; i < 8; ++i)
        creationDate[i] = static_cast<std::uint8_t>(created >> (56 - 8 * i));
    std::uint64_t startTimecode = 0;
    st = call([&](ulvomxf_file_t* h) { return ulvomxf_get_start_timecode(h, &startTimecode); });
    if (st != 0)
        DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_start_timecode() fails with: " << statusText(st));
    std::uint8_t umid[32] = {};
    st = call([&](ulvomxf_file_t* h) { return ulvomxf_get_clip_umid(h, umid); });
    if (st != 0)
        DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_clip_umid() fails with: " << statusText(st));

    StaticMxfConverter::toStaticMetadata(*metadata, *picture, *timecode, identifications, sounds, creationDate, duration,
                                         startTimecode, umid);
    DescriptiveMxfConverter::toStaticMetadata(*descriptive, *metadata);
    // The descriptors that the library pointed to are not used past this point. The lock has to go
    // here, because readMetadataRecord takes libraryMutex itself, and holding it on would
    // deadlock.
    lock.unlock();

    // With this curve the exposure index of frame 0 replaces the one set so far, so an unreadable
    // record of frame 0 fails the whole call.
    if (metadata->color.sceneColorEncoding.sceneColorEncodingTransferCurve == Sdk::TransferCurve::Tonra3) {
        const DynamicMetadata first = DynamicMxfConverter::toDynamicMetadata(readMetadataRecord(0), 0);
        metadata->sensorState.exposureIndex = first.sensorState.exposureIndex;
    }

    // Bytes per sample for each stream, 24 bits giving 3. Cleared first, so that a repeated build
    // does not append to old entries.
    bytesPerSample.clear();
    for (const ulvomxf_sound_essence_descriptor_t& sound : sounds)
        bytesPerSample.push_back(sound.quantization_bits / 8);

    // For this codec the image size is the length of frame 0's picture. The lock is taken again
    // for the lookup and released on return.
    if (metadata->clipInfo.videoCodec == Metadata::VideoCodec::UlvocoreCbeStandardProfile) {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        lock.lock();
        st = call([&](ulvomxf_file_t* h) { return ulvomxf_get_video_frame_span(h, 0, &offset, &length); });
        if (st != 0)
            DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_video_frame_span() fails with: " << statusText(st));
        metadata->application.cbeImageSize = length;
    }
    return metadata;
}

// Throws unless the file opens and the library accepts it. A clip that needs recovery still counts
// as opened; needsRecovery tells.
MxfReader::MxfReader(std::string_view path) : mImpl(std::make_unique<Impl>())
{
    Impl& d = impl();
    if (path.empty())
        DALV_THROW(FILE_IO_ERROR, "MxfReader: file path is empty");
    d.path = std::string(path);
    // Comes before the library is opened, because its callbacks read through this file. open
    // reports a system error only by its state, hence the check that follows.
    d.file.open(path);
    if (!d.file.good())
        DALV_THROW(FILE_IO_ERROR, "MxfReader: failed to open " << d.path << " for reading: "
                                                               << d.file.lastError().what());
    d.openInLibrary();
}

// A moved-from reader has no Impl; going through here makes its methods throw instead of
// dereferencing null.
MxfReader::Impl& MxfReader::impl() const
{
    if (!mImpl)
        DALV_THROW(INVALID_STATE, "Could not perform read action on non open MXF file.");
    return *mImpl;
}

MxfReader::MxfReader(MxfReader&& other) noexcept = default;
MxfReader& MxfReader::operator=(MxfReader&& other) noexcept = default;
MxfReader::~MxfReader() = default;

bool MxfReader::needsRecovery() const
{
    // Asks only for an open clip, so it can be called before and during a recovery, unlike the
    // reading calls.
    impl().requireOpen();
    return impl().needsRecovery;
}

void MxfReader::recover()
{
    recover(ProgressFunction{});
}

// Runs the library's recovery on the calling thread and holds libraryMutex throughout. After
// success the clip can be read. After a cancel the call returns normally with needsRecovery still
// true, so callers have to ask for it; a failed attempt throws.
void MxfReader::recover(ProgressFunction progress)
{
    Impl& d = impl();
    d.requireOpen();
    // exchange lets one caller in. A second one throws before reset exists, and so does not clear
    // the first one's flag.
    if (d.recovering.exchange(true))
        DALV_THROW(INVALID_STATE, "Could not perform any action on a clip during clip recovery.");
    struct Reset {
        Impl& d;
        // Runs on each way out, also after an exception, so a failed attempt does not leave the
        // reader blocked. It drops the caller's progress function too.
        ~Reset()
        {
            d.progress = nullptr;
            d.recovering.store(false);
        }
    } reset{d};
    // A cancel requested before this point is dropped; only one made during the recovery counts.
    d.cancelRequested.store(false);
    if (!d.needsRecovery) {
        DALV_LOG(Warning, "No MXF clip recovery performed on a clip, which is already recovered or does not need a "
                          "recovery.");
        return;
    }
    d.progress = std::move(progress);
    {
        // In a block of its own, so fileMutex is not held during the recovery.
        const std::lock_guard fileLock(d.fileMutex);
        d.lastPackageTime = {};
    }
    const std::lock_guard lock(d.libraryMutex);
    d.lastPartSpan = {};
    auto result = std::make_unique<ulvomxf_recovery_t>();
    // Called directly and not through call, because the status and a callback's error have to be
    // judged together below.
    const ulvomxf_status_t st = ulvomxf_attempt_recovery(d.handle.get(), result.get());
    d.recoveryResult = std::move(result);
    std::exception_ptr failure = std::move(d.callbackError);
    d.callbackError = nullptr;
    if (st == 0 && !failure) {
        // The layout was not read at opening, as the clip needed recovery. If this throws,
        // needsRecovery stays true.
        d.readClipShape();
        d.needsRecovery = false;
        return;
    }
    // A recovery stopped by a failing progress receiver is not treated as a cancel; its exception
    // is rethrown below.
    if (st == ULVOMXF_ERR_RECOVERY_CANCELLED && !failure) {
        // A fresh handle: the reader is as it was before the recovery.
        d.openInLibrary();
        // Set whatever the reopening found, so the clip stays blocked until a recovery has
        // succeeded.
        d.needsRecovery = true;
        d.cancelRequested.store(false);
        return;
    }
    // The callback's own error goes before the library's status.
    if (failure)
        std::rethrow_exception(failure);
    DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_attempt_recovery() fails with: " << statusText(st));
}

// Only sets the flag that cancelCallback reads; the recovery ends when the library asks the next
// time. It takes no lock, because waiting for libraryMutex would mean waiting for the recovery to
// end.
void MxfReader::cancelRecovery()
{
    impl().requireOpen();
    impl().cancelRequested.store(true);
}

const StaticMetadata& MxfReader::getStaticMetadata()
{
    Impl& d = impl();
    d.requireReadable();
    // Built at the first call and then kept. The reference returned points into Impl, so it must
    // not be used after the reader is gone.
    if (!d.staticMetadata)
        d.staticMetadata = d.buildStaticMetadata();
    return *d.staticMetadata;
}

std::uint64_t MxfReader::getFrameCount()
{
    impl().requireReadable();
    return impl().duration;
}

void MxfReader::getDynamicMetadata(std::uint64_t frame, DynamicMetadata& out)
{
    Impl& d = impl();
    d.requireReadable();
    // In file order: the system item, then the metadata item.
    std::optional<Metadata::PtpTimestamp> ptp = d.readPtpTimestamp(frame);
    DynamicMetadata m = DynamicMxfConverter::toDynamicMetadata(d.readMetadataRecord(frame), frame);
    m.ptpTimestamp = std::move(ptp);
    m.timecode = d.timecodeOf(frame);
    // Assigned last, so out is unchanged if one of the steps throws.
    out = std::move(m);
}

// Reads the frame's whole content package in one go and takes picture, sound, metadata and PTP
// time from that copy. An empty audio span leaves the sound out; otherwise there must be one
// buffer per track. Picture and sound buffers must have exactly the stored sizes.
void MxfReader::readFrame(std::uint64_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                          DynamicMetadata& out)
{
    Impl& d = impl();
    d.requireReadable();
    // Needed for bytesPerSample, which the build fills. It comes before fileMutex is taken,
    // because the build may take that mutex itself.
    if (!d.staticMetadata)
        d.staticMetadata = d.buildStaticMetadata();
    if (!audio.empty() && audio.size() != d.audioStreamCount)
        DALV_THROW(MXF_ERROR, "MxfReader: audio track buffer size " << audio.size()
                                                                    << " does not match actual audio track count "
                                                                    << d.audioStreamCount);
    ulvomxf_dynamic_metadata_t record{};
    std::optional<Metadata::PtpTimestamp> ptp;
    {
        // Held until the copies are done, since picture and sound are taken out of packageBuffer.
        // packageSpan then takes libraryMutex second, as the lock order demands.
        const std::lock_guard fileLock(d.fileMutex);
        const auto [offset, length] = d.packageSpan(frame);
        // The buffer only grows: steady-state frames neither allocate nor clear it.
        if (d.packageBuffer.size() < length)
            d.packageBuffer.resize(length);
        const std::uint64_t got = d.readInto(d.packageBuffer.data(), length, offset);
        if (got != length)
            DALV_THROW(MXF_ERROR, "MxfReader: Error getting content package " << frame << ": could only read " << got
                                                                             << " from " << length << " bytes");
        const std::lock_guard lock(d.libraryMutex);
        ulvomxf_cp_data_t package{};
        package.cp.data = d.packageBuffer.data();
        package.cp.size = length;
        package.cp_length = length;
        ulvomxf_status_t st = d.call([&](ulvomxf_file_t* h) { return ulvomxf_get_cp_data(h, frame, &package); });
        if (st != 0)
            DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_cp_data() fails with: " << statusText(st));
        st = d.call([&](ulvomxf_file_t* h) { return ulvomxf_get_cp_dyn_metadata(h, &package, &record); });
        if (st != 0)
            DALV_THROW(MXF_ERROR, "MxfReader: " << "ulvomxf_get_cp_dyn_metadata" << "() fails with: " << statusText(st));
        ptp = d.ptpOf(d.packageBuffer.data(), length);

        if (image.size() != package.picture_length)
            DALV_THROW(MXF_ERROR, "MxfReader: image buffer size " << image.size() << " is not actual image buffer size "
                                                                  << package.picture_length);
        std::uint32_t pictureOffset = 0;
        st = d.call([&](ulvomxf_file_t* h) { return ulvomxf_get_video_relative_offset(h, frame, &pictureOffset); });
        if (st != 0)
            DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_video_relative_offset() fails with: " << statusText(st));
        // Widened to 64 bits, so the sum of two 32-bit values cannot wrap.
        if (std::uint64_t{pictureOffset} + package.picture_length > length)
            DALV_THROW(MXF_ERROR, "MxfReader: picture of frame " << frame << " (" << package.picture_length
                                                                 << " bytes at " << pictureOffset
                                                                 << ") lies beyond its content package of " << length
                                                                 << " bytes");
        // Sizes and places are all checked before anything is copied.
        std::vector<std::pair<std::uint32_t, std::uint64_t>> sounds;
        for (std::uint32_t i = 0; i < audio.size(); ++i) {
            // With 1920 samples per frame and 3 bytes per sample the buffer must have 5760 bytes.
            // at throws if the static metadata knows fewer streams.
            const std::uint64_t expected = std::uint64_t{package.samples_per_frame} * d.bytesPerSample.at(i);
            if (audio[i].size() != expected)
                DALV_THROW(MXF_ERROR, "MxfReader: audio buffer size " << audio[i].size()
                                                                      << " does not match actual audio samples count "
                                                                      << package.samples_per_frame
                                                                      << " for track number " << i);
            std::uint32_t soundOffset = 0;
            st = d.call([&](ulvomxf_file_t* h) { return ulvomxf_get_audio_relative_offset(h, frame, i, &soundOffset); });
            if (st != 0)
                DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_audio_relative_offset() fails with: " << statusText(st));
            if (soundOffset + expected > length)
                DALV_THROW(MXF_ERROR, "MxfReader: audio of track " << i << " in frame " << frame << " (" << expected
                                                                   << " bytes at " << soundOffset
                                                                   << ") lies beyond its content package of "
                                                                   << length << " bytes");
            // A C++17 lambda cannot capture a structured binding such as length, so it uses this
            // copy.
            const std::uint64_t packageBytes = length;
            st = d.call([&](ulvomxf_file_t* h) {
                return ulvomxf_check_audio_frame_item(h, frame, i, d.packageBuffer.data(), packageBytes);
            });
            if (st != 0)
                DALV_THROW(MXF_ERROR, "MxfReader: the sound item of track " << i << " in frame " << frame
                                                                            << " is damaged: " << statusText(st));
            // Remembers place and size for the copy loop, which runs only when the last track has
            // passed.
            sounds.emplace_back(soundOffset, expected);
        }
        std::memcpy(image.data(), d.packageBuffer.data() + pictureOffset, package.picture_length);
        for (std::size_t i = 0; i < sounds.size(); ++i)
            std::memcpy(audio[i].data(), d.packageBuffer.data() + sounds[i].first, sounds[i].second);
    }
    // After the locks have been released, because timecodeOf takes libraryMutex itself. If this
    // part throws, out is unchanged, but image and audio are already filled.
    DynamicMetadata m = DynamicMxfConverter::toDynamicMetadata(record, frame);
    m.ptpTimestamp = ptp;
    m.timecode = d.timecodeOf(frame);
    out = std::move(m);
}

// Uses the same lookup as readImage, so the result is the buffer size that readImage demands for
// this frame.
std::size_t MxfReader::getImageSize(std::uint64_t frame)
{
    Impl& d = impl();
    d.requireReadable();
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    const std::lock_guard lock(d.libraryMutex);
    const ulvomxf_status_t st =
        d.call([&](ulvomxf_file_t* h) { return ulvomxf_get_video_frame_span(h, frame, &offset, &length); });
    if (st != 0)
        DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_video_frame_span() fails with: " << statusText(st));
    // Callers allocate by it: a picture beyond the file is refused here already.
    d.requireInFile(offset, length, "picture", frame);
    return length;
}

// The buffer must have exactly the picture's size. libraryMutex covers only the lookup: the read
// goes straight into the caller's buffer and needs neither the handle nor a shared buffer.
void MxfReader::readImage(std::uint64_t frame, span<std::uint8_t> buffer)
{
    Impl& d = impl();
    d.requireReadable();
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    {
        const std::lock_guard lock(d.libraryMutex);
        const ulvomxf_status_t st =
            d.call([&](ulvomxf_file_t* h) { return ulvomxf_get_video_frame_span(h, frame, &offset, &length); });
        if (st != 0)
            DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_video_frame_span() fails for frame " << frame << "with: "
                                                                                               << statusText(st));
    }
    if (buffer.size() != length)
        DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_video_frame_span() fails for frame "
                                  << frame << ": wrong buffer size " << buffer.size() << ", needed " << length);
    d.requireInFile(offset, length, "picture", frame);
    const std::uint64_t got = d.readInto(buffer.data(), length, offset);
    if (got != length)
        DALV_THROW(MXF_ERROR, "MxfReader: Error getting image data mxf frame " << frame << ": read only " << got
                                                                               << " from " << length << " bytes");
}

// Reads a range inside the picture, with offset counted from the picture's start and not from the
// file's. libraryMutex is held only while the span is looked up or taken from lastPartSpan.
void MxfReader::readImagePart(std::uint64_t frame, std::uint64_t offset, span<std::uint8_t> buffer)
{
    Impl& d = impl();
    d.requireReadable();
    std::uint64_t start = 0;
    std::uint32_t length = 0;
    {
        const std::lock_guard lock(d.libraryMutex);
        if (d.lastPartSpan.frame == frame) {
            start = d.lastPartSpan.offset;
            length = d.lastPartSpan.length;
        } else {
            const ulvomxf_status_t st =
                d.call([&](ulvomxf_file_t* h) { return ulvomxf_get_video_frame_span(h, frame, &start, &length); });
            if (st != 0)
                DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_video_frame_span() fails for frame "
                                          << frame << " with: " << statusText(st));
            d.lastPartSpan = {frame, start, length};
        }
    }
    // Written as a subtraction, so a large offset cannot overflow. In a picture of 600000 bytes,
    // at most 75712 bytes may be read at 524288.
    if (offset > length || buffer.size() > length - offset)
        DALV_THROW(MXF_ERROR, "MxfReader: " << buffer.size() << " bytes at " << offset << " lie beyond the picture of "
                                            << length << " bytes of frame " << frame);
    d.requireInFile(start, length, "picture", frame);
    // Comes after the checks, so an empty read still reports a bad frame or offset.
    if (buffer.empty())
        return;
    // Only the first piece triggers this. It takes both mutexes itself, so it has to stay outside
    // the block that holds libraryMutex.
    if (offset == 0)
        d.keepPtpTimestamp(frame);
    const std::uint64_t got = d.readInto(buffer.data(), buffer.size(), start + offset);
    if (got != buffer.size())
        DALV_THROW(MXF_ERROR, "MxfReader: Error getting image data mxf frame " << frame << ": read only " << got
                                                                               << " from " << buffer.size()
                                                                               << " bytes at " << offset);
}

std::uint16_t MxfReader::getAudioChannelCount()
{
    impl().requireReadable();
    // The interface counts channels in 16 bits, so more than 65535 streams are reported as 65535.
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(impl().audioStreamCount, UINT16_MAX));
}

// Gives the length of one channel's sound in this frame, which is the size that readAudioChannel
// demands of its buffer.
std::size_t MxfReader::getAudioDataSize(std::uint64_t frame, std::uint16_t channel)
{
    Impl& d = impl();
    d.requireReadable();
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    const std::lock_guard lock(d.libraryMutex);
    const ulvomxf_status_t st =
        d.call([&](ulvomxf_file_t* h) { return ulvomxf_get_audio_frame_span(h, frame, channel, &offset, &length); });
    if (st != 0)
        DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_audio_frame_span() fails with: " << statusText(st));
    d.requireInFile(offset, length, "audio", frame);
    return length;
}

// Element i belongs to channel i. Each size is a lookup of its own, and the first one that fails
// ends the call.
std::vector<std::size_t> MxfReader::getAudioDataSizes(std::uint64_t frame)
{
    std::vector<std::size_t> sizes;
    const std::uint16_t count = getAudioChannelCount();
    for (std::uint16_t i = 0; i < count; ++i)
        sizes.push_back(getAudioDataSize(frame, i));
    return sizes;
}

// Channels are read one after the other, so if a later one fails, the buffers before it are
// already filled; readFrame, in contrast, checks the tracks before it copies.
void MxfReader::readAudio(std::uint64_t frame, span<span<std::uint8_t>> buffers)
{
    Impl& d = impl();
    d.requireReadable();
    if (buffers.size() != d.audioStreamCount)
        DALV_THROW(MXF_ERROR, "MxfReader: audio data buffer size " << buffers.size() << " does not match tracks count "
                                                                   << d.audioStreamCount);
    for (std::size_t i = 0; i < buffers.size(); ++i)
        readAudioChannel(frame, static_cast<std::uint16_t>(i), buffers[i]);
}

// Lookup, sound item, buffer size and file range are checked in turn before the read, so a refused
// call leaves the buffer untouched.
void MxfReader::readAudioChannel(std::uint64_t frame, std::uint16_t channel, span<std::uint8_t> buffer)
{
    Impl& d = impl();
    d.requireReadable();
    if (channel >= d.audioStreamCount)
        DALV_THROW(MXF_ERROR, "MxfReader: audio data track number " << channel << " is larger than track count "
                                                                    << d.audioStreamCount);
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    {
        const std::lock_guard lock(d.libraryMutex);
        const ulvomxf_status_t st =
            d.call([&](ulvomxf_file_t* h) { return ulvomxf_get_audio_frame_span(h, frame, channel, &offset, &length); });
        if (st != 0)
            DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_get_audio_frame_span() fails with: " << statusText(st));
        // Read alone, the samples are taken from the index's place: the item there must be this frame's sound.
        const ulvomxf_status_t item =
            d.call([&](ulvomxf_file_t* h) { return ulvomxf_check_audio_frame_item(h, frame, channel, nullptr, 0); });
        if (item != 0)
            DALV_THROW(MXF_ERROR, "MxfReader: the sound item of track " << channel << " in frame " << frame
                                                                        << " is damaged: " << statusText(item));
    }
    if (buffer.size() != length)
        DALV_THROW(MXF_ERROR, "MxfReader: audio data buffer size " << buffer.size()
                                                                   << " does not match audio sample count " << length);
    d.requireInFile(offset, length, "audio", frame);
    const std::uint64_t got = d.readInto(buffer.data(), length, offset);
    if (got != length)
        DALV_THROW(MXF_ERROR, "MxfReader: Error getting audio data mxf frame " << frame << ": read only " << got
                                                                               << " from " << length << " bytes");
}

// Goes by the type that readClipShape stored; a type not listed gives Unknown and no error.
CodecFamily MxfReader::getCodecFamily()
{
    impl().requireReadable();
    switch (impl().pictureEssenceType) {
    case ULVOMXF_PICTURE_ULVORAW:
        return CodecFamily::UlvorawUncompressed;
    case ULVOMXF_PICTURE_ULVORAW_VRX:
        return CodecFamily::UlvorawVrx;
    case ULVOMXF_PICTURE_PRORES:
        return CodecFamily::ProRes;
    case ULVOMXF_PICTURE_ULVOCORE_CBE:
        return CodecFamily::UlvocoreCbe;
    case ULVOMXF_PICTURE_ULVOCORE_VBE:
        return CodecFamily::UlvocoreVbe;
    default:
        return CodecFamily::Unknown;
    }
}

// None means that there are no audio streams at all; sound of another type than AES3 is Unknown.
AudioType MxfReader::getAudioType()
{
    impl().requireReadable();
    if (impl().audioStreamCount == 0)
        return AudioType::None;
    return impl().soundEssenceType == ULVOMXF_SOUND_AES3 ? AudioType::Pcm : AudioType::Unknown;
}

Timecode MxfReader::getTimecode(std::uint64_t frame)
{
    impl().requireReadable();
    return impl().timecodeOf(frame);
}

namespace {

// UTF-16 big-endian as stored to UTF-8; an unpaired surrogate or a zero unit ends the text.
std::string utf16BeToUtf8(const ulvomxf_utf16_string_t& text)
{
    std::string out;
    // length counts bytes. It is limited to the array, in case the stored value is larger, and
    // rounded down to an even number, so a lone last byte is ignored: 7 becomes 6.
    const std::uint32_t length = std::min<std::uint32_t>(text.length, sizeof text.data) & ~1u;
    for (std::uint32_t i = 0; i + 1 < length; i += 2) {
        std::uint32_t c = static_cast<std::uint32_t>(text.data[i] << 8 | text.data[i + 1]);
        if (c == 0)
            break;
        // A high surrogate needs the next two bytes as its low half. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 skips the low half, so a pair takes
        // four bytes.
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 3 >= length)
                break;
            const std::uint32_t low = static_cast<std::uint32_t>(text.data[i + 2] << 8 | text.data[i + 3]);
            if (low < 0xDC00 || low >= 0xE000)
                break;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (c >= 0xDC00 && c < 0xE000) {
            break;
        }
        // One to four bytes, depending on the code point: U+00E9 becomes C3 A9, U+20AC becomes E2
        // 82 AC and U+1F600 becomes F0 9F 98 80.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

// Element i names channel i, so an unnamed channel keeps its place with an empty string: with only
// the second of two channels named "R" the result is "" and "R". If no channel has a name, the
// list is empty.
std::vector<std::string> MxfReader::getAudioChannelNames()
{
    Impl& d = impl();
    d.requireReadable();
    std::vector<std::string> names;
    bool any = false;
    const std::lock_guard lock(d.libraryMutex);
    for (std::uint32_t i = 0; i < d.audioStreamCount; ++i) {
        ulvomxf_sound_channel_label_t label{};
        int present = 0;
        const ulvomxf_status_t st
            = d.call([&](ulvomxf_file_t* h) { return ulvomxf_sound_channel_label_get(h, i, &label, &present); });
        std::string name;
        // A failed lookup or an absent label counts as no name and does not end the loop. The
        // symbol is used if the tag name has length 0.
        if (st == 0 && present)
            name = utf16BeToUtf8(label.tag_name.length > 0 ? label.tag_name : label.tag_symbol);
        any = any || !name.empty();
        names.push_back(std::move(name));
    }
    if (!any)
        names.clear();
    return names;
}

std::vector<std::string> MxfReader::getUnknownPrimerPackEntries()
{
    Impl& d = impl();
    d.requireReadable();
    std::uint8_t labels[kMaxUnknownPrimerEntries][16] = {};
    std::uint32_t count = 0;
    {
        // Covers only the library call; labels is local and is converted after the lock is gone.
        const std::lock_guard lock(d.libraryMutex);
        const ulvomxf_status_t st = d.call([&](ulvomxf_file_t* h) {
            return ulvomxf_unknown_primer_pack_entries(h, labels, kMaxUnknownPrimerEntries, &count);
        });
        // More labels than room: the first ones are reported.
        if (st != 0 && st != ULVOMXF_ERR_NO_SPACE)
            DALV_THROW(MXF_ERROR, "MxfReader: ulvomxf_unknown_primer_pack_entries() fails with: " << statusText(st));
    }
    std::vector<std::string> out;
    // Keeps the loop inside the array even if count is larger than the room: 130 would give 100
    // entries.
    for (std::uint32_t i = 0; i < std::min(count, kMaxUnknownPrimerEntries); ++i)
        out.push_back(MxfConverterUtils::ulToString(labels[i]));
    return out;
}

// Does not throw on a moved-from reader but gives an empty view. The view points into the reader's
// own string and must not outlive it.
std::string_view MxfReader::getPath() const
{
    return mImpl ? std::string_view(mImpl->path) : std::string_view();
}

} // namespace DalvLib::Input
