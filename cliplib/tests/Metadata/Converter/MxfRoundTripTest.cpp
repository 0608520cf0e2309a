// A clip's metadata through the converters, the MXF writer into a file, the MXF reader and back.
#include "ConverterFixtures.h"

#include "DalvLib/Json.h"
#include "DalvLib/Metadata/Converter/DescriptiveMxfConverter.h"
#include "DalvLib/Metadata/Converter/DynamicMxfConverter.h"
#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"
#include "DalvLib/Metadata/Converter/StaticMxfConverter.h"

#include "ulvomxf/ulvomxf.h"
#include "ulvomxf_support/MemoryFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace DalvLib;
using namespace DalvLib::Metadata;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes of picture per frame for the two codecs. The raw size turns 64 * 32 samples of 12 bits
// into 3072 bytes, in step with the 12-bit coding and component depth that rawClip sets.
constexpr std::uint32_t kCoreSize = 5000;
constexpr std::uint32_t kRawSize = 64 * 32 * 12 / 8;

bool isRaw(const StaticMetadata& m)
{
    return m.clipInfo.videoCodec == VideoCodec::UlvorawUncompressed;
}

// The output file held in memory. Two routes fill it: the library's own writes arrive through the
// write callback, and writeClip puts each finished frame itself.
struct Sink {
    Bytes bytes;
    ulvomxf_file_t* file = nullptr;

    // Grows the file only when a write ends past its current end, so earlier parts can be
    // rewritten in place. Putting 512 bytes at 4096 into an empty sink gives 4608 bytes, the first
    // 4096 of them zero until something is written there.
    void put(std::uint64_t at, const std::uint8_t* data, std::uint64_t length)
    {
        if (bytes.size() < at + length)
            bytes.resize(at + length);
        std::memcpy(bytes.data() + at, data, length);
    }
    // The copy is finished before this returns, so completion can be notified at once, and the
    // full length is reported as written. The notification needs the file handle, which writeClip
    // stores in the sink once the file has been created.
    static std::int64_t write(ulvomxf_media_buffer_t* buffer, std::uint64_t offset,
                              const ulvomxf_file_position_t* position, std::uint64_t length, void* user,
                              ulvomxf_media_buffer_t* completion)
    {
        auto* self = static_cast<Sink*>(user);
        self->put(static_cast<std::uint64_t>(position->offset), buffer->data + offset, length);
        if (completion)
            ulvomxf_notify_write_done(self->file, completion);
        return static_cast<std::int64_t>(length);
    }
};

// Repeatable UUIDs: twelve bytes of 0x33, then a counter in host byte order. The counter is
// static, so it runs on across the clips of one process and values stay distinct until 32 bits
// wrap.
void counterUuid(std::uint8_t uuid[16])
{
    static std::uint32_t counter = 0;
    std::memset(uuid, 0x33, 16);
    ++counter;
    std::memcpy(uuid + 12, &counter, 4);
}

// Prints the text of the failing call. It has to be the EXPECT form, because the ASSERT macros
// return without a value and so can't be used in writeClip or readClip, which return data.
#define EXPECT_OK(call) EXPECT_EQ((call), 0) << #call

ulvomxf_identification_t currentGeneration()
{
    ulvomxf_identification_t id{};
    id.company_name = MxfConverterUtils::stringToUtf16("ULVO");
    id.product_name = MxfConverterUtils::stringToUtf16("Dalvren Viewer");
    id.version_string = MxfConverterUtils::stringToUtf16("1.0.0");
    return id;
}

// Configures a builder, turns it into a file, adds the frames one by one, then finalizes and
// closes. If the builder or the file can't be created the result is empty, which the test catches
// with its ASSERT on file.empty().
Bytes writeClip(const StaticMetadata& m, const std::vector<DynamicMetadata>& frames)
{
    StaticMxfConverter::MxfHeaderDescriptors headers;
    StaticMxfConverter::toMxfPictureEssenceDescriptor(m, headers);
    ulvomxf_identification_list_t adopted{};
    StaticMxfConverter::toMxfIdentifications(m, adopted);
    const DescriptiveMxfConverter::DescriptiveMetadataPtr dm = DescriptiveMxfConverter::toMxf(m);

    Sink sink;
    ulvomxf_builder_t* b = ulvomxf_builder_create();
    EXPECT_NE(b, nullptr);
    if (!b)
        return {};
    ulvomxf_callbacks_t cb{};
    cb.write = &Sink::write;
    cb.generate_uuid = &counterUuid;
    cb.user = &sink;
    cb.min_io = 1;
    const ulvomxf_alignments_t al{512, 4096, 0x04, 0, 1, 1};
    const ulvomxf_identification_t id = currentGeneration();
    ulvomxf_data_essence_descriptor_t data{};
    std::memset(data.subdescriptor.linked_data_stream_id, 0x5D, 16);
    std::memcpy(data.subdescriptor.key, ulvomxf_key_data_stream_subdescriptor.ul, 16);
    data.subdescriptor.data_stream_scheme_uri = MxfConverterUtils::stringToUtf16(ULVOMXF_SCHEMA_BASE "/schema/rdd55");
    EXPECT_OK(ulvomxfb_callbacks(b, &cb));
    EXPECT_OK(ulvomxfb_file_layout(b, ULVOMXF_LAYOUT_SEGMENTED));
    EXPECT_OK(ulvomxfb_constraints_alignments_set(b, &al));
    EXPECT_OK(ulvomxfb_set_partition_duration(b, 10));
    EXPECT_OK(ulvomxfb_identification_set_set(b, &id));
    if (adopted.count) {
        EXPECT_OK(ulvomxfb_adopt_identification_list(b, &adopted));
    }
    EXPECT_OK(ulvomxfb_metadata_variants_set(b, 3, 3));
    EXPECT_OK(ulvomxfb_picture_essence_descriptor_set(b, &headers.descriptor));
    const auto sounds = static_cast<std::uint32_t>(headers.soundDescriptors.size());
    EXPECT_OK(ulvomxfb_number_of_audio_streams_set(b, sounds, sounds));
    for (std::uint32_t i = 0; i < sounds; ++i)
        EXPECT_OK(ulvomxfb_aes3_sound_essence_descriptor_set(b, i, &headers.soundDescriptors[i]));
    EXPECT_OK(ulvomxfb_timecode_descriptor_set(b, &headers.timecode));
    EXPECT_OK(ulvomxfb_descriptive_metadata_set(b, dm.get()));
    EXPECT_OK(ulvomxfb_data_essence_descriptor_set(b, 0, &data));
    // Only the coded clip announces a picture size. It has to equal the size of the pictures built
    // in the frame loop, so both use kCoreSize.
    if (!isRaw(m)) {
        EXPECT_OK(ulvomxfb_cbe_image_size_set(b, kCoreSize));
    }
    EXPECT_OK(ulvomxfb_essence_configuration_done_trigger(b));
    std::uint8_t umid[32];
    MxfConverterUtils::umidFromString(m.clipInfo.clipUMID, umid);
    // Starts at a value other than 0, so a create call that never sets the status fails the check
    // below as well.
    ulvomxf_status_t st = -99;
    ulvomxf_file_t* f = ulvomxf_file_create(b, umid, &st);
    // The builder is released before the result is looked at, so the early return for a missing
    // file doesn't leak it.
    ulvomxf_builder_destroy(b);
    EXPECT_EQ(st, 0) << ulvomxf_strerror(st);
    if (!f)
        return {};
    sink.file = f;
    std::uint8_t when[8];
    MxfConverterUtils::timestampFromString(when, m.clipInfo.clipCreationTime);
    EXPECT_OK(ulvomxf_creation_time(f, when));
    EXPECT_OK(ulvomxf_modification_time(f, when));
    EXPECT_OK(ulvomxf_start_clip(f, static_cast<std::uint64_t>(m.clipInfo.clipStartFrameNumber)));
    ulvomxf_cp_sizes_t z{};
    EXPECT_OK(ulvomxf_cp_sizes(f, &z));
    ulvomxf_audio_sample_sequence_t seq{};
    // 48000 samples a second over 25 frames a second divides evenly, giving 1920 samples for each
    // frame.
    ulvomxf_setup_audio_sample_sequence(&seq, 48000, 1, 25, 1);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        const ulvomxf_dynamic_metadata_t record = DynamicMxfConverter::toMxfFrameMetadata(frames[n]);
        EXPECT_OK(ulvomxf_put_frame_metadata(f, &record));
        Bytes picture(isRaw(m) ? kRawSize : kCoreSize);
        // A byte pattern that depends on frame and position: frame 0 starts 0, 7, 14 and frame 1
        // starts 31, 38, 45. The pictures aren't compared after reading; only metadata is.
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<std::uint8_t>(n * 31 + i * 7);
        // The 65536 extra bytes make room for what surrounds the picture in the content package.
        // Whatever isn't filled in stays zero.
        Bytes buffer(picture.size() + 65536, 0);
        ulvomxf_cp_structures_t cp{};
        cp.cp.data = buffer.data();
        cp.cp.size = static_cast<std::uint32_t>(buffer.size());
        cp.video_bytes = static_cast<std::uint32_t>(picture.size());
        const std::uint32_t samples = ulvomxf_audio_samples_of_frame(&seq, n);
        EXPECT_OK(ulvomxf_add_cp_structures(f, &cp, samples));
        // The picture goes behind the package header and the video header, at the offsets
        // ulvomxf_cp_sizes reported. It must be in the buffer before the sink.put below copies the
        // package out.
        std::memcpy(buffer.data() + z.header_len + z.video_hdr, picture.data(), picture.size());
        ulvomxf_file_position_t at{};
        EXPECT_OK(ulvomxf_add_frame(f, &cp, &at));
        // ulvomxf_add_frame supplies the position and this code stores the bytes there. Only
        // cp_length bytes are written, not the whole oversized buffer.
        sink.put(static_cast<std::uint64_t>(at.offset), buffer.data(), cp.cp_length);
    }
    std::uint64_t total = 0;
    EXPECT_OK(ulvomxf_finalize_clip(f, &total));
    ulvomxf_close(f);
    return sink.bytes;
}

struct ReadBack {
    StaticMetadata metadata;
    std::vector<DynamicMetadata> frames;
};

// Opens the bytes as a file, collects the descriptors and converts them back. Problems are
// recorded as test failures and whatever was gathered so far is returned, so the caller must check
// mxfMetadata and the sizes before using them.
ReadBack readClip(const Bytes& bytes)
{
    ReadBack out;
    mxfsupport::MemoryView file{bytes.data(), bytes.size()};
    ulvomxf_callbacks_t cb = file.callbacks();
    ulvomxf_status_t st = -99;
    ulvomxf_file_t* f = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &st);
    EXPECT_NE(f, nullptr) << ulvomxf_strerror(st);
    if (!f)
        return out;
    const ulvomxf_picture_essence_descriptor* picture = nullptr;
    EXPECT_OK(ulvomxf_picture_essence_descriptor_get(f, &picture));
    const ulvomxf_timecode_descriptor_t* timecode = nullptr;
    EXPECT_OK(ulvomxf_timecode_descriptor_get(f, &timecode));
    std::uint32_t count = 0;
    EXPECT_OK(ulvomxf_get_number_of_identifications(f, &count));
    std::vector<ulvomxf_identification_t> identifications(count);
    EXPECT_OK(ulvomxf_identifications_get(f, identifications.data(), count));
    std::uint32_t streams = 0;
    EXPECT_OK(ulvomxf_number_of_audio_streams_get(f, &streams));
    std::vector<ulvomxf_sound_essence_descriptor_t> sounds;
    for (std::uint32_t i = 0; i < streams; ++i) {
        const ulvomxf_sound_essence_descriptor_t* sound = nullptr;
        EXPECT_OK(ulvomxf_aes3_sound_essence_descriptor_get(f, i, &sound));
        if (sound)
            sounds.push_back(*sound);
    }
    std::uint64_t created = 0, duration = 0, start = 0;
    EXPECT_OK(ulvomxf_get_creation_date(f, &created));
    EXPECT_OK(ulvomxf_get_clip_duration(f, &duration));
    EXPECT_OK(ulvomxf_get_start_timecode(f, &start));
    std::uint8_t date[8];
    // Splits the 64-bit date into bytes, highest first: 0x0102030405060708 becomes 01, 02 and so
    // on up to 08.
    for (int i = 0; i < 8; ++i)
        date[i] = static_cast<std::uint8_t>(created >> (56 - 8 * i));
    std::uint8_t umid[32] = {};
    EXPECT_OK(ulvomxf_get_clip_umid(f, umid));
    const ulvomxf_descriptive_metadata_t* dm = nullptr;
    EXPECT_OK(ulvomxf_descriptive_metadata_get(f, &dm));
    // The failed EXPECT_OK calls above don't stop the function, so the pointers are checked before
    // they are dereferenced.
    if (picture && timecode && dm) {
        // Catching here turns a converter exception into a test failure and still lets the file be
        // closed below.
        try {
            StaticMxfConverter::toStaticMetadata(out.metadata, *picture, *timecode, identifications, sounds, date,
                                                 duration, start, umid);
            // Adds the descriptive part to the same object the static converter has just filled.
            DescriptiveMxfConverter::toStaticMetadata(*dm, out.metadata);
            // The frame count comes from the duration stored in the file, so a wrong duration
            // shows up as a size mismatch in the test.
            for (std::uint64_t n = 0; n < duration; ++n) {
                ulvomxf_dynamic_metadata_t record{};
                EXPECT_OK(ulvomxf_get_frame_dyn_metadata(f, n, &record));
                out.frames.push_back(DynamicMxfConverter::toDynamicMetadata(record, n));
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    ulvomxf_close(f);
    return out;
}

json sorted(const StaticMetadata& m)
{
    json j;
    to_json(j, m);
    return j;
}

// The ULVORAW form of the fixture: the raw processing sub-descriptor carries the colour filter array
// layout but no base image.
StaticMetadata rawClip()
{
    StaticMetadata m = DalvLibTest::fullStaticMetadata();
    m.clipInfo.videoCodec = VideoCodec::UlvorawUncompressed;
    m.clipInfo.ulvoRawPictureEssenceCoding = Sdk::UlvorawPictureEssenceCoding::PictureCoding12bit;
    m.sensorDevice.colorFilterArrayLayout = Sdk::ColorFilterArrayLayout::RGGB;
    m.imageSize.baseImageStoredSize.reset();
    m.imageSize.baseImageSampledSize.reset();
    MxfGenericData& g = *m.mxfMetadata;
    // These strings are compared with what the reader reports for a raw file, so they must match
    // the converter's wording exactly.
    g.nativePictureEssenceDescriptor.file.essenceContainer = "ULVORAW Frame-Wrapped Packed Essence Container";
    g.nativePictureEssenceDescriptor.componentDepth = 12;
    g.nativePictureEssenceDescriptor.type = "ulvoraw";
    g.nativePictureEssenceProcessingSubdescriptor->subdescriptorUl = "ULVORAW Picture Essence Processing SubDescriptor";
    return m;
}

// Holds a function rather than finished metadata, so a clip is built when its test runs and not
// while the suite is being registered. The name ends up in both the test name and the temporary
// file name.
struct ClipCase {
    const char* name;
    StaticMetadata (*metadata)();
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const ClipCase& c, std::ostream* os)
{
    *os << c.name;
}

class MxfRoundTrip : public ::testing::TestWithParam<ClipCase> {
protected:
    // Runs once before the first clip, so both cases share one library initialisation.
    static void SetUpTestSuite()
    {
        ulvomxf_log_init(0, nullptr);
        ulvomxf_config_t config{};
        config.static_metadata_buffer_size = 1 << 20;
        ulvomxf_init(&config);
    }
};

TEST_P(MxfRoundTrip, MetadataComesBackFromTheWrittenFile)
{
    const StaticMetadata m = GetParam().metadata();
    std::vector<DynamicMetadata> frames;
    // The expected frames have already been through the converter once, so the comparison shows
    // what the trip through the file changes after that.
    for (std::uint64_t n = 0; n < 50; ++n)
        frames.push_back(DynamicMxfConverter::toDynamicMetadata(DalvLibTest::fullFrameRecord(n), n));
    const Bytes file = writeClip(m, frames);
    ASSERT_FALSE(file.empty());
    const ReadBack back = readClip(file);

    // The writer adds the current generation after the adopted ones.
    StaticMetadata expected = m;
    ASSERT_TRUE(back.metadata.mxfMetadata);
    ASSERT_EQ(back.metadata.mxfMetadata->nativeIdentificationList.size(), 3u);
    // The third entry is copied from the result because the file adds it and the input has no
    // counterpart. Its product name is checked separately on the next line.
    expected.mxfMetadata->nativeIdentificationList.push_back(back.metadata.mxfMetadata->nativeIdentificationList[2]);
    EXPECT_EQ(back.metadata.mxfMetadata->nativeIdentificationList[2].productName, "Dalvren Viewer");

    // The JSON comparison gives a readable difference on failure; operator== then compares the
    // objects directly.
    EXPECT_EQ(sorted(back.metadata).dump(1), sorted(expected).dump(1));
    EXPECT_TRUE(back.metadata == expected);
    const DescriptiveMetadataSets& sets = back.metadata.descriptiveMetadataSets;
    ASSERT_EQ(sets.ancillaryDevices.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        json a, e;
        to_json(a, sets.ancillaryDevices[i]);
        to_json(e, m.descriptiveMetadataSets.ancillaryDevices[i]);
        EXPECT_EQ(a.dump(), e.dump()) << i;
    }
    EXPECT_TRUE(sets.failedJsonStrings.empty());
    ASSERT_EQ(back.metadata.color.lut3DDesign.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        json a, e;
        const auto& got = back.metadata.color.lut3DDesign[i];
        const auto& want = m.color.lut3DDesign[i];
        // Both sides must hold the same variant before either is dereferenced. The else branch
        // relies on each fixture entry holding one of the two.
        ASSERT_EQ(got.custom3dLutDesignData.has_value(), want.custom3dLutDesignData.has_value());
        ASSERT_EQ(got.ulvoVideoParametersGen2.has_value(), want.ulvoVideoParametersGen2.has_value());
        if (want.custom3dLutDesignData) {
            to_json(a, *got.custom3dLutDesignData);
            to_json(e, *want.custom3dLutDesignData);
        } else {
            to_json(a, *got.ulvoVideoParametersGen2);
            to_json(e, *want.ulvoVideoParametersGen2);
        }
        EXPECT_EQ(a.dump(), e.dump()) << i;
    }

    ASSERT_EQ(back.frames.size(), frames.size());
    for (std::size_t n = 0; n < frames.size(); ++n) {
        json a, e;
        to_json(a, back.frames[n]);
        to_json(e, frames[n]);
        EXPECT_EQ(a.dump(), e.dump()) << "frame " << n;
    }

    // Placed after the in-process checks, so a machine without ffprobe skips only this last part,
    // and earlier failures still count.
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe not installed (scripts/install-deps.sh installs it)";
    const char* tmp = std::getenv("TEST_TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : ::testing::TempDir();
    std::filesystem::create_directories(folder);
    // Clip name and process id keep the two cases and parallel runs from sharing a file.
    const std::string path = folder + "/converter_round_trip_" + GetParam().name + "_" +
                             std::to_string(getpid()) + ".mxf";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // ffprobe opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const std::string command = "ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + path + "' 2>/dev/null";
    std::string output;
    // If popen fails, output stays empty and the comparison below reports it.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            output += buffer;
        EXPECT_EQ(pclose(p), 0) << output;
    }
    // An EXPECT, so the file is removed even when the format is wrong.
    EXPECT_EQ(output, "mxf\n");
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Clips, MxfRoundTrip,
                         ::testing::Values(ClipCase{"ulvocore", &DalvLibTest::fullStaticMetadata},
                                           ClipCase{"ulvoraw", &rawClip}),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

} // namespace
