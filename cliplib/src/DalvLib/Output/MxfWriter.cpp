#include "DalvLib/Output/MxfWriter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/Input/Compare.h"
#include "DalvLib/Metadata/Converter/DescriptiveMxfConverter.h"
#include "DalvLib/Metadata/Converter/DynamicMxfConverter.h"
#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"
#include "DalvLib/Metadata/Converter/StaticMxfConverter.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/MxfInitializer.h"
#include "DalvLib/Output/FileWriter.h"
#include "DalvLib/Output/MxfEssenceSizes.h"
#include "Output/PendingFile.h"
#include "ulvomxf/ulvomxf.h"

#include <uuid/uuid.h>

#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace DalvLib::Output {

namespace {

constexpr const char* kCompanyName = "ULVO";
constexpr const char* kProductName = "DalvLib";
constexpr const char* kVersionString = "0.8.6-hotfix2";
constexpr const char* kProductUid = "3911636f.c03a4bd9.b39840bc.f49e15c9";
constexpr const char* kDataStreamSchemeUri = ULVOMXF_SCHEMA_BASE "/schemes/camera_system_state/1.0";

void timeUuid(std::uint8_t out[16])
{
    uuid_t id;
    uuid_generate_time(id);
    std::memcpy(out, id, 16);
}

void check(const char* step, ulvomxf_status_t status)
{
    if (status != 0)
        DALV_THROW(UNKNOWN_ERROR, "Error in mxf " << step << ": " << ulvomxf_strerror(status));
}

std::string nowUtc()
{
    const std::time_t t = std::time(nullptr);
    std::tm u{};
    gmtime_r(&t, &u);
    return MxfConverterUtils::timeToString(u);
}

struct BuilderDeleter {
    void operator()(ulvomxf_builder_t* b) const noexcept { ulvomxf_builder_destroy(b); }
};

} // namespace

struct MxfWriter::Impl {
    MxfInitializer library;
    std::string path;
    // The clip is written beside its path and renamed onto it once finalised.
    std::optional<PendingFile> pending;
    FileWriter fileWriter;
    std::mutex mutex;
    const StaticMetadata* clipIdentity = nullptr;
    ulvomxf_file_t* file = nullptr;
    ulvomxf_cp_sizes_t cpSizes{};
    std::vector<std::uint8_t> buffer;
    std::uint32_t capacity = 0;
    std::uint64_t lastFrameNumber = ~std::uint64_t{0};
    std::uint64_t lastFramePosition = ~std::uint64_t{0};
    std::uint32_t audioBytesPerSample = 0;
    std::uint32_t audioChannels = 0;
    CodecFamily codecFamily = CodecFamily::Unknown;

    void open(const StaticMetadata& sm);
    // The CRC-32C added to the frame's record when the clip asks for one and the frame has none.
    std::optional<std::uint32_t> push(std::uint64_t frameNumber, span<const std::uint8_t> picture,
                                      span<const span<const std::uint8_t>> audio, const DynamicMetadata& dm,
                                      const StaticMetadata& sm);
    void finish();
    // Drops a clip that could not be started, file and all.
    void abandon() noexcept;
};

namespace {

int64_t writeCallback(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                      uint64_t length, void* user, ulvomxf_media_buffer_t* completion)
{
    auto* impl = static_cast<MxfWriter::Impl*>(user);
    try {
        impl->fileWriter.seekp(static_cast<std::uint64_t>(position->offset), position->from_end != 0);
        if (!impl->fileWriter.good())
            return -1;
        impl->fileWriter.write(buffer->data + offset, static_cast<std::size_t>(length));
        if (!impl->fileWriter.good())
            return -1;
    } catch (...) {
        return -1;
    }
    if (completion)
        ulvomxf_notify_write_done(impl->file, completion);
    return static_cast<int64_t>(length);
}

} // namespace

void MxfWriter::Impl::open(const StaticMetadata& sm)
{
    if (fileWriter.isOpen())
        DALV_THROW(INVALID_STATE, "MxfWriter is already open");
    try {
        pending.emplace(path);
    } catch (const ErrorValue& e) {
        DALV_THROW(UNKNOWN_ERROR, "Couldn't open mxf file for writing: " << path << " (" << e.message() << ")");
    }
    fileWriter.open(pending->path());
    if (!fileWriter.good()) {
        pending.reset();
        DALV_THROW(UNKNOWN_ERROR, "Couldn't open mxf file for writing: " << path);
    }
    try {
        codecFamily = MetadataUtils::codecOf(sm.clipInfo.videoCodec);
        std::unique_ptr<ulvomxf_builder_t, BuilderDeleter> builder(ulvomxf_builder_create());
        if (!builder)
            DALV_THROW(UNKNOWN_ERROR, "Couldn't create mxf builder");
        ulvomxf_builder_t* b = builder.get();

        ulvomxf_callbacks_t callbacks{};
        callbacks.write = &writeCallback;
        callbacks.generate_uuid = &timeUuid;
        callbacks.user = this;
        check("callbacks", ulvomxfb_callbacks(b, &callbacks));
        const ulvomxf_alignments_t alignments{512, 4096, codecFamily == CodecFamily::ProRes ? 20u : 4u, 0, 1, 1};
        check("constraints alignments", ulvomxfb_constraints_alignments_set(b, &alignments));
        check("file layout", ulvomxfb_file_layout(b, 5));

        Metadata::NativeIdentification own;
        std::uint8_t generation[16];
        timeUuid(generation);
        own.thisGenerationUid = MxfConverterUtils::ulToString(generation);
        own.companyName = kCompanyName;
        own.productName = kProductName;
        own.versionString = kVersionString;
        own.productUid = kProductUid;
        own.modificationDate = nowUtc();
        const ulvomxf_identification_t identification = StaticMxfConverter::toMxfIdentification(own);
        check("id set", ulvomxfb_identification_set_set(b, &identification));

        if (sm.mxfMetadata) {
            ulvomxf_identification_list_t list{};
            StaticMxfConverter::toMxfIdentifications(sm, list);
            static const std::uint8_t zero[16] = {};
            for (std::uint32_t i = 0; i < list.count; ++i)
                if (std::memcmp(list.sets[i].this_generation_uid, zero, 16) == 0)
                    timeUuid(list.sets[i].this_generation_uid);
            if (list.count > 0) {
                const Metadata::NativeIdentification& last = sm.mxfMetadata->nativeIdentificationList[list.count - 1];
                if (last.companyName == own.companyName && last.productName == own.productName &&
                    last.versionString == own.versionString && last.productUid == own.productUid)
                    --list.count;
            }
            if (list.count > 0)
                check("id list set", ulvomxfb_adopt_identification_list(b, &list));
        }
        check("metadata variants", ulvomxfb_metadata_variants_set(b, 3, 3));

        StaticMxfConverter::MxfHeaderDescriptors headers;
        StaticMxfConverter::toMxfPictureEssenceDescriptor(sm, headers);
        headers.descriptor.stored_f2_offset.present = 0;
        headers.descriptor.display_f2_offset.present = 0;
        headers.descriptor.image_start_offset.present = 0;
        headers.descriptor.image_end_offset.present = 0;
        check("picture essence descriptor", ulvomxfb_picture_essence_descriptor_set(b, &headers.descriptor));
        if (!headers.soundDescriptors.empty()) {
            const auto n = static_cast<std::uint32_t>(headers.soundDescriptors.size());
            check("setting number of audio streams", ulvomxfb_number_of_audio_streams_set(b, n, n));
            for (std::uint32_t i = 0; i < n; ++i)
                check("sound essence descriptor",
                      ulvomxfb_aes3_sound_essence_descriptor_set(b, i, &headers.soundDescriptors[i]));
        }

        audioChannels = 0;
        audioBytesPerSample = 0;
        if (sm.audio) {
            audioChannels = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sm.audio->audioChannels));
            audioBytesPerSample = static_cast<std::uint32_t>(sm.audio->audioBitDepth / 8);
        }
        if (audioChannels != 0 && audioBytesPerSample == 0)
            DALV_THROW(INVALID_VALUE, "missing audioBitDepth");
        if (audioChannels == 0 && audioBytesPerSample != 0)
            DALV_THROW(INVALID_VALUE, "invalid audioBitDepth");

        check("timecode descriptor", ulvomxfb_timecode_descriptor_set(b, &headers.timecode));
        const DescriptiveMxfConverter::DescriptiveMetadataPtr descriptive = DescriptiveMxfConverter::toMxf(sm);
        check("descriptive metadata", ulvomxfb_descriptive_metadata_set(b, descriptive.get()));

        ulvomxf_data_essence_descriptor_t data{};
        std::memcpy(data.descriptor_ul, ulvomxf_key_supplemental_data_essence_descriptor.ul, 16);
        data.sample_rate = headers.timecode.edit_rate;
        std::memcpy(data.subdescriptor.key, ulvomxf_key_data_stream_subdescriptor.ul, 16);
        timeUuid(data.subdescriptor.linked_data_stream_id);
        check("converting dynamic metadata data stream scheme uri",
              ulvomxf_cstr_ascii_to_utf16(kDataStreamSchemeUri, &data.subdescriptor.data_stream_scheme_uri));
        check("data essence descriptor", ulvomxfb_data_essence_descriptor_set(b, 0, &data));

        if (MetadataUtils::isVariableBitRate(sm.clipInfo.videoCodec)) {
            const ulvomxf_rational_t rate = headers.timecode.edit_rate;
            check("vbe data", ulvomxfb_vbe_data_set(b, MxfEssenceSizes::variableSizeRate(sm.clipInfo.videoCodec,
                                                                                       rate.numerator, rate.denominator),
                                                    0));
        } else if (sm.clipInfo.videoCodec == Metadata::VideoCodec::UlvocoreCbeStandardProfile) {
            if (!sm.application.cbeImageSize)
                DALV_THROW(MXF_ERROR, "Image size for ULVOCORE CBE image unknown!");
            check("cbe image size", ulvomxfb_cbe_image_size_set(b, *sm.application.cbeImageSize));
        }
        check("trigger essence configuration done", ulvomxfb_essence_configuration_done_trigger(b));

        std::uint8_t umid[32];
        ulvomxf_fill_umid_smpte_header(umid);
        timeUuid(umid + 16);
        ulvomxf_status_t status = 0;
        file = ulvomxf_file_create(b, umid, &status);
        if (status != 0 || !file) {
            if (file) {
                ulvomxf_close(file);
                file = nullptr;
            }
            check("Couldn't create mxf file", status != 0 ? status : -1);
        }
        builder.reset();
        check("cp sizes", ulvomxf_cp_sizes(file, &cpSizes));
        if (!sm.clipInfo.clipCreationTime.empty()) {
            const std::vector<std::uint8_t> time = MxfConverterUtils::timeFromString(sm.clipInfo.clipCreationTime);
            if (time.size() < 8)
                DALV_THROW(INVALID_VALUE, "Invalid clip creation time: " << sm.clipInfo.clipCreationTime);
            check("creation time", ulvomxf_creation_time(file, time.data()));
        }
        check("start clip", ulvomxf_start_clip(file, static_cast<std::uint64_t>(sm.clipInfo.clipStartFrameNumber)));
        clipIdentity = &sm;
    } catch (...) {
        abandon();
        throw;
    }
}

std::optional<std::uint32_t> MxfWriter::Impl::push(std::uint64_t frameNumber, span<const std::uint8_t> picture,
                                                   span<const span<const std::uint8_t>> audio,
                                                   const DynamicMetadata& dm, const StaticMetadata& sm)
{
    if (!fileWriter.isOpen() || !file)
        DALV_THROW(INVALID_STATE, "MxfWriter is not open");
    if (&sm != clipIdentity)
        DALV_THROW(INVALID_STATE, "Static metadata must not change during clip");
    if (frameNumber != lastFrameNumber + 1)
        DALV_THROW(INVALID_ARGUMENT, "MxfWriter::push: frameNr must be consecutive, given " << frameNumber << " after "
                                                                                              << lastFrameNumber);
    // Everything about the caller's bytes is checked before the library or the buffer sees them.
    if (audio.size() != audioChannels)
        DALV_THROW(INVALID_VALUE, "Wrong amount of audio channels.");
    for (const auto& channel : audio)
        if (channel.size() != audio[0].size())
            DALV_THROW(INVALID_VALUE, "MxfWriter::push: audio channels differ in size");
    if (picture.size() > UINT32_MAX)
        DALV_THROW(INVALID_VALUE, "MxfWriter::push: picture of " << picture.size() << " bytes is too large");

    ulvomxf_dynamic_metadata_t record = DynamicMxfConverter::toMxfFrameMetadata(dm);
    std::optional<std::uint32_t> crc;
    if (sm.checksumStatic.checksumType == Metadata::ImageChecksumType::CRC32C &&
        !(dm.checksumDynamic && dm.checksumDynamic->checksumValue)) {
        crc = computeCrc32c(picture.data(), picture.size(), 0);
        record.image_checksum = {1, *crc};
    }
    check("frame metadata", ulvomxf_put_frame_metadata(file, &record));
    check("cp sizes", ulvomxf_cp_sizes(file, &cpSizes));

    const std::uint64_t n = MxfEssenceSizes::contentPackageLength(cpSizes, picture.size());
    if (n > UINT32_MAX)
        DALV_THROW(INVALID_VALUE, "MxfWriter::push: content package of " << n << " bytes is too large");
    const std::uint32_t samples =
        audioBytesPerSample != 0 && !audio.empty() ? static_cast<std::uint32_t>(audio[0].size() / audioBytesPerSample) : 0;
    if (audioChannels != 0) {
        // Each channel's item holds its key and length, then the samples.
        const std::uint64_t bytes = std::uint64_t{samples} * audioBytesPerSample;
        if (audio[0].size() != bytes || std::uint64_t{cpSizes.audio_hdr} + bytes > cpSizes.audio_item_size ||
            std::uint64_t{cpSizes.audio_item_size} * audioChannels > cpSizes.audio_total)
            DALV_THROW(INVALID_VALUE, "MxfWriter::push: " << audio[0].size()
                                                          << " audio bytes per channel do not fit the content package");
    }
    if (capacity < n) {
        buffer.assign(n, 0);
        capacity = static_cast<std::uint32_t>(n);
    }
    if (dm.ptpTimestamp)
        check("adding ptp timestamp", ulvomxf_put_ptp_timestamp(file, static_cast<std::uint32_t>(dm.ptpTimestamp->seconds),
                                                                static_cast<std::uint32_t>(dm.ptpTimestamp->nanoSeconds)));
    ulvomxf_cp_structures_t cp{};
    cp.cp.data = buffer.data();
    cp.cp.size = capacity;
    cp.video_bytes = static_cast<std::uint32_t>(picture.size());
    check("adding cp structures", ulvomxf_add_cp_structures(file, &cp, samples));
    if (cp.cp_length != n)
        DALV_THROW(UNKNOWN_ERROR, "ulvomxf lib deviates in total length");
    // The picture is written from the caller's bytes where the package holds it, never copied into it.
    const std::uint8_t* pictureAt = cp.video.data + cpSizes.video_hdr;
    if (pictureAt < buffer.data() || static_cast<std::uint64_t>(pictureAt - buffer.data()) + picture.size() > n)
        DALV_THROW(UNKNOWN_ERROR, "ulvomxf lib places the picture outside its content package");
    const auto pictureStart = static_cast<std::size_t>(pictureAt - buffer.data());
    const std::size_t pictureEnd = pictureStart + picture.size();
    for (std::size_t i = 0; i < audio.size(); ++i)
        if (!audio[i].empty())
            std::memcpy(cp.audio.data + i * cpSizes.audio_item_size + cpSizes.audio_hdr, audio[i].data(), audio[i].size());
    ulvomxf_file_position_t position{};
    check("adding frame", ulvomxf_add_frame(file, &cp, &position));
    fileWriter.seekp(static_cast<std::uint64_t>(position.offset), position.from_end != 0);
    if (fileWriter.good())
        fileWriter.write(buffer.data(), pictureStart);
    if (fileWriter.good() && !picture.empty())
        fileWriter.write(picture.data(), picture.size());
    if (fileWriter.good())
        fileWriter.write(buffer.data() + pictureEnd, static_cast<std::size_t>(n) - pictureEnd);
    if (!fileWriter.good())
        DALV_THROW(UNKNOWN_ERROR, "Error writing mxf header to disk");
    lastFrameNumber = frameNumber;
    lastFramePosition = static_cast<std::uint64_t>(position.offset);
    return crc;
}

void MxfWriter::Impl::finish()
{
    ulvomxf_status_t code = 0;
    if (file) {
        code = ulvomxf_finalize_clip(file, nullptr);
        ulvomxf_close(file);
        file = nullptr;
    }
    if (fileWriter.isOpen())
        fileWriter.close();
    // A clip that could not be completed is removed with its hidden file; only a whole one gets the name.
    std::optional<PendingFile> written = std::move(pending);
    pending.reset();
    if (code != 0)
        DALV_THROW(UNKNOWN_ERROR, "Error in mxf " << "Error finalizing mxf clip" << ": " << ulvomxf_strerror(code));
    if (!fileWriter.good())
        DALV_THROW(UNKNOWN_ERROR, "Error while closing mxf file: " << path);
    if (written)
        written->commit();
}

void MxfWriter::Impl::abandon() noexcept
{
    if (file) {
        ulvomxf_close(file);
        file = nullptr;
    }
    if (fileWriter.isOpen())
        fileWriter.close();
    pending.reset();
}

MxfWriter::MxfWriter(std::string_view path) : mImpl(std::make_unique<Impl>())
{
    mImpl->path = std::string(path);
}

MxfWriter::~MxfWriter()
{
    try {
        const std::lock_guard lock(mImpl->mutex);
        mImpl->finish();
    } catch (const std::exception& e) {
        DALV_LOG(Warning, "Error while closing mxf file: " << e.what());
    } catch (...) {
        DALV_LOG(Warning, "Error while closing mxf file: unknown exception");
    }
}

void MxfWriter::open(const StaticMetadata& clipMetadata)
{
    const std::lock_guard lock(mImpl->mutex);
    mImpl->open(clipMetadata);
}

bool MxfWriter::isOpen() const
{
    const std::lock_guard lock(mImpl->mutex);
    return mImpl->fileWriter.isOpen();
}

void MxfWriter::push(std::uint64_t frameNumber, std::shared_ptr<IMemBlock> image,
                     span<const span<const std::uint8_t>> audio, DynamicMetadata& frameMetadata,
                     const StaticMetadata& clipMetadata)
{
    const std::lock_guard lock(mImpl->mutex);
    if (!image)
        DALV_THROW(INVALID_ARGUMENT, "MxfWriter::push: image must not be null");
    const ByteView<const std::uint8_t> bytes = image->constData();
    if (bytes.ptr == nullptr && bytes.size != 0)
        DALV_THROW(INVALID_ARGUMENT, "MxfWriter::push: image must not be null");
    const span<const std::uint8_t> picture(bytes.ptr, bytes.size);
    // The caller's record gets its checksum only once the frame is written: a refused frame changes nothing.
    if (const std::optional<std::uint32_t> crc = mImpl->push(frameNumber, picture, audio, frameMetadata, clipMetadata)) {
        if (!frameMetadata.checksumDynamic)
            frameMetadata.checksumDynamic = Metadata::ChecksumDynamic{};
        frameMetadata.checksumDynamic->checksumValue = *crc;
    }
}

std::vector<PixelFormat> MxfWriter::supportedPixelFormats() const { return {}; }

Platform MxfWriter::platform() const { return Platform::CPU; }

bool MxfWriter::isUnboxedOutput() const { return false; }

void MxfWriter::close()
{
    const std::lock_guard lock(mImpl->mutex);
    mImpl->finish();
}

void MxfWriter::setPath(std::string_view path)
{
    const std::lock_guard lock(mImpl->mutex);
    mImpl->path = std::string(path);
}

std::string_view MxfWriter::path() const
{
    const std::lock_guard lock(mImpl->mutex);
    return mImpl->path;
}

} // namespace DalvLib::Output
