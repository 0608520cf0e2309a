// Clips written with clip metadata sets, adopted identifications, a time code descriptor, PTP times and
// per-frame metadata, read back through our reader (and ffprobe).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "DynamicMetadataCompare.h"
#include "ulvomxf_support/LogCapture.h"
#include "core/FileInternal.h"
#include "ulvomxf_support/MemoryFile.h"
#include "WriterTestSupport.h"
#include "ulvomxf/dm_json.h"
#include "ulvomxf/legacy.h"
#include "ulvomxf/ulvomxf.h"

using mxfsupport::MemoryFile;

namespace {

using writertest::Bytes;

using writertest::frameMd5;
using writertest::Opened;
using writertest::haveFfmpeg;
using writertest::run;
using writertest::Sink;
using writertest::uuid;
using writertest::uuidCounter;

// Six ProRes packets made by ffmpeg and their picture descriptor as our reader gives it.
const writertest::FfmpegSource& source() {
  // Made on the first call and shared by the tests after it. Tests look for ffmpeg before they
  // call this, so a machine without it skips them.
  static const writertest::FfmpegSource s = writertest::loadProresSource("metadata_source", 6);
  return s;
}

// The source's descriptor with the three sub-descriptors a clip with clip metadata sets describes.
struct ClipSetsPicture {
  ulvomxf_image_essence_processing_subdescriptor_t proc{};
  ulvomxf_texture_processing_subdescriptor_t tex{};
  ulvomxf_clip_subdescriptor_t clip{};
  ulvomxf_picture_essence_descriptor d{};
  // The descriptor d points at the other members of this same object. A copy would keep pointing
  // into the original, so the object has to stay where it was built.
  ClipSetsPicture() {
    d = source().picture;
    // The key in each set names the kind of sub-descriptor it is, so it is filled in along with
    // the values.
    memcpy(proc.key, ulvomxf_key_picture_essence_processing_subdescriptor.ul, 16);
    memcpy(tex.key, ulvomxf_key_texture_gen1_processing_subdescriptor.ul, 16);
    tex.u.gen1.image_sharpness = 1.5f;
    memcpy(clip.key, ulvomxf_key_clip_subdescriptor.ul, 16);
    clip.sensor_characteristics.sensor_pixel_pitch = 6.25f;
    d.image_essence_processing_subdescriptor = &proc;
    d.texture_processing_subdescriptor = &tex;
    d.clip_subdescriptor = &clip;
  }
};

// Built in place as a static, so the pointers inside the descriptor stay valid for the rest of the
// run.
const ulvomxf_picture_essence_descriptor& clipSetsPicture() {
  static const ClipSetsPicture p;
  return p.d;
}

// The seed makes one identification tell itself apart from another: it goes into both identifiers,
// the day and the product version. The other values are fixed, so the same arguments give the same
// record.
ulvomxf_identification_t identification(const char* company, const char* product, uint8_t seed) {
  ulvomxf_identification_t id{};
  ulvomxf_cstr_ascii_to_utf16(company, &id.company_name);
  ulvomxf_cstr_ascii_to_utf16(product, &id.product_name);
  ulvomxf_cstr_ascii_to_utf16("2.1.0", &id.version_string);
  memset(id.this_generation_uid, seed, 16);
  memset(id.product_uid, seed + 1, 16);
  // The first two bytes are the year, high byte first: 0x07E9 is 2025. The remainder keeps the day
  // between 1 and 28, so seed 0x11 (17) gives 18 March and seed 0x22 (34) gives 7 March.
  const uint8_t when[8] = {0x07, 0xE9, 3, static_cast<uint8_t>(seed % 28 + 1), 10, 0, 0, 0};
  memcpy(id.modification_date, when, 8);
  id.product_version_present = 1;
  id.product_version = {2, 1, 0, seed, 0};
  return id;
}

// The adopted list of most clips: the camera's identification.
ulvomxf_identification_list_t cameraAdopted() {
  ulvomxf_identification_list_t adopted{};
  adopted.count = 1;
  adopted.sets[0] = identification("Camera Maker", "Camera Firmware", 0x11);
  return adopted;
}

// Descriptive metadata: a small JSON set and one whose payload needs 4-byte local lengths.
struct Dm {
  std::string camera = R"({"cameraModel":"DALVREN 8K","cameraSerialNumber":1234567})";
  // 70000 is above 65535, the largest length that two bytes can hold.
  Bytes large = Bytes(70000, 'x');
  ulvomxf_descriptive_metadata_t sets{};
  // The items point into camera and large instead of holding the text, so a Dm must outlive the
  // calls that use its sets, and must not be copied.
  Dm() {
    // Quotes at both ends turn the run of x characters into one valid JSON string.
    large.front() = '"';
    large.back() = '"';
    sets.count = 2;
    ulvomxf_dm_item_t& a = sets.items[0];
    ulvomxf_cstr_ascii_to_utf16("Camera", &a.name);
    ulvomxf_cstr_ascii_to_utf16("application/json", &a.media_type);
    a.payload = reinterpret_cast<const uint8_t*>(camera.data());
    a.payload_length = static_cast<uint32_t>(camera.size());
    a.schema_uri_present = 1;
    ulvomxf_cstr_ascii_to_utf16(ULVOMXF_SCHEMA_BASE "/schema/json/camera/v1-0-0", &a.schema_uri);
    ulvomxf_dm_item_t& b = sets.items[1];
    ulvomxf_cstr_ascii_to_utf16("Custom 3D LUT Design Data", &b.name);
    ulvomxf_cstr_ascii_to_utf16("application/json", &b.media_type);
    b.payload = large.data();
    b.payload_length = static_cast<uint32_t>(large.size());
  }
};

// Per-frame values that differ from frame to frame.
// Sets an optional member without a braced temporary, whose padding bytes would be copied into the
// record and compared by the memcmp checks.
template <typename Opt, typename V>
void setOpt(Opt& o, V v) {
  o.present = 1;
  o.value = v;
}

// Depends on n alone, so the writing code and the checks can each compute the record of a frame
// without sharing it. Frame 2, for example, has focus distance 1002, iris 2820 and tilt -3.0.
ulvomxf_dynamic_metadata_t frameRecord(uint32_t n) {
  ulvomxf_dynamic_metadata_t r{};
  setOpt(r.focus_distance_metric, 1000 + n);
  setOpt(r.linear_iris, 2800 + 10 * n);
  setOpt(r.axial_nominal_focal_length, 35000 + n);
  setOpt(r.lens_raw_encoder_value_focus, 0x10000 + n);
  setOpt(r.tilt, -1.5f * static_cast<float>(n));
  r.exposure_time = {1, 50};
  r.exposure_index = 800;
  r.color_temperature = static_cast<uint16_t>(5600 + n);
  r.sensor_sample_rate = {25, 1};
  setOpt(r.optical_image_stabilization, static_cast<uint8_t>(n & 1));
  // The count runs 0, 1, 2, 0, 1 over the first five frames, so records without entries are
  // covered too. Frame 2 has the ids 7 and 8 with the data 0x2000 and 0x2001.
  r.anc_count = static_cast<uint16_t>(n % 3);
  for (uint32_t i = 0; i < r.anc_count; ++i) {
    r.linked_anc_device_id[i] = 7 + i;
    r.anc_device_dynamic_data[i] = 0x1000 * n + i;
  }
  return r;
}

void clipUmid(uint8_t umid[32]) {
  ulvomxf_fill_umid_smpte_header(umid);
  // The second half is fixed at 0x50 to 0x5F, which keeps the UMID the same from run to run.
  for (int i = 16; i < 32; ++i) umid[i] = static_cast<uint8_t>(0x40 + i);
}

// One clip to write. The cases fill the leading members by position, up to picture, so a new
// member belongs at the end; the later ones are set by name.
struct Clip {
  const char* name;
  uint32_t sound;
  bool ptp;
  uint32_t frames;
  uint32_t staticVariant = 3, dynamicVariant = 1;
  const ulvomxf_picture_essence_descriptor* picture = nullptr;  // the source's when null
  bool copyOut = false;  // content packages in memory the library reaches only through copy_out
  ulvomxf_file_t* history = nullptr;  // a clip whose metadata history the new file adopts
  const std::string* xml = nullptr;   // XML clip metadata (static variant 2)
  int distinguished = -1;             // the distinguished-values choice (-1: none made)
  int64_t failFrame = -1;             // copy_out fails once while this frame is added; it is added again
};

// A one-shot switch shared by writeClip(), which arms it, and copyOut(), which clears it when it
// fails.
bool& failCopyOut() {
  static bool armed = false;
  return armed;
}

// copy_out of the caller's content-package memory: the buffer's user pointer names the bytes.
int copyOut(ulvomxf_media_buffer_t*, uint64_t offset, const void* source, uint32_t length, void* user) {
  if (failCopyOut()) {
    // Cleared before returning, so just one call fails and the retry of the same frame gets
    // through.
    failCopyOut() = false;
    return -5;
  }
  auto* bytes = static_cast<Bytes*>(user);
  // The offset is 64 bits wide, so the sum does not wrap before it is compared; a write past the
  // end of the buffer is refused.
  if (offset + length > bytes->size()) return -1;
  memcpy(bytes->data() + offset, source, length);
  return 0;
}

struct Written {
  Bytes bytes;
  std::vector<uint64_t> ptpAt;  // file offsets of the PTP item values
};

// Writes a whole clip into memory: it configures a builder, creates the file from it, adds the
// frames one by one and finalises. The caller's part of the job is done here too, which is to put
// picture and sound into the content package and to store that package at the offset the library
// returns.
Written writeClip(const Clip& c, const Dm& dm, const ulvomxf_identification_list_t& adopted) {
  // Generated identifiers start again from the same value, without which two writes of one clip
  // could not be compared byte for byte.
  uuidCounter() = 0;
  Sink sink;
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  EXPECT_NE(b, nullptr);
  if (!b) return {};
  ulvomxf_callbacks_t cb{};
  cb.write = &Sink::write;
  cb.generate_uuid = &uuid;
  cb.user = &sink;
  cb.min_io = 1;
  cb.copy_out = &copyOut;
  const ulvomxf_alignments_t al{512, 4096, 0x14, 0, 1, 1};
  const ulvomxf_identification_t id = identification("ULVO", "Dalvren Viewer", 0x70);
  ulvomxf_sound_essence_descriptor_t sound{};
  sound.sample_rate = {48000, 1};
  sound.quantization_bits = 24;
  // One sample of one channel at 24 bits takes 3 bytes, so a second takes 48000 * 3 = 144000
  // bytes.
  sound.block_align = 3;
  sound.average_bytes_per_second = 144000;
  sound.locked = 1;
  ulvomxf_timecode_descriptor_t tc{};
  tc.edit_rate = {25, 1};
  tc.rounded_timecode_base = 25;
  ulvomxf_data_essence_descriptor_t data{};
  memset(data.subdescriptor.linked_data_stream_id, 0x5D, 16);
  memcpy(data.subdescriptor.key, ulvomxf_key_data_stream_subdescriptor.ul, 16);
  ulvomxf_cstr_ascii_to_utf16(ULVOMXF_SCHEMA_BASE "/schema/rdd55", &data.subdescriptor.data_stream_scheme_uri);
  EXPECT_EQ(ulvomxfb_callbacks(b, &cb), 0);
  EXPECT_EQ(ulvomxfb_file_layout(b, ULVOMXF_LAYOUT_SEGMENTED), 0);
  EXPECT_EQ(ulvomxfb_constraints_alignments_set(b, &al), 0);
  EXPECT_EQ(ulvomxfb_identification_set_set(b, &id), 0);
  EXPECT_EQ(ulvomxfb_adopt_identification_list(b, &adopted), 0);
  if (c.history) {
    EXPECT_EQ(ulvomxfb_adopt_metadata_history(b, c.history), 0);
  }
  EXPECT_EQ(ulvomxfb_metadata_variants_set(b, c.staticVariant, c.dynamicVariant), 0);
  // With -1 the setter is not called at all, which leaves the decision to the library; passing 0
  // or 1 is an explicit choice.
  if (c.distinguished >= 0) {
    EXPECT_EQ(ulvomxfb_metadata_distinguished_values_flag_set(b, c.distinguished), 0);
  }
  EXPECT_EQ(ulvomxfb_picture_essence_descriptor_set(b, c.picture ? c.picture : &clipSetsPicture()), 0);
  EXPECT_EQ(ulvomxfb_number_of_audio_streams_set(b, c.sound, c.sound), 0);
  for (uint32_t i = 0; i < c.sound; ++i) EXPECT_EQ(ulvomxfb_aes3_sound_essence_descriptor_set(b, i, &sound), 0);
  EXPECT_EQ(ulvomxfb_timecode_descriptor_set(b, &tc), 0);
  EXPECT_EQ(ulvomxfb_descriptive_metadata_set(b, &dm.sets), 0);
  EXPECT_EQ(ulvomxfb_ptp_timestamp_set_flag(b, c.ptp ? 1 : 0), 0);
  // Only the clips with clip metadata sets describe a data essence stream.
  if (c.staticVariant == 3) {
    EXPECT_EQ(ulvomxfb_data_essence_descriptor_set(b, 0, &data), 0);
  }
  EXPECT_EQ(ulvomxfb_vbe_data_set(b, 100000000, 0), 0);
  // Comes after the settings above, and the file is created from the builder only once this has
  // succeeded.
  EXPECT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
  uint8_t umid[32];
  clipUmid(umid);
  // Starts at a value that is not success, so a create call that left the status untouched would
  // fail the check below.
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* f = ulvomxf_file_create(b, umid, &st);
  // The file no longer needs the builder once it is created, whether or not creation succeeded.
  ulvomxf_builder_destroy(b);
  EXPECT_EQ(st, 0) << ulvomxf_strerror(st);
  if (!f) return {};
  sink.file = f;
  if (c.xml) {
    // The block's pointer is not const, hence the cast. The string belongs to the caller of
    // writeClip().
    const ulvomxf_data_block_t xml{static_cast<uint32_t>(c.xml->size()), reinterpret_cast<uint8_t*>(const_cast<char*>(c.xml->data()))};
    EXPECT_EQ(ulvomxf_clip_xml_metadata_set(f, &xml), 0);
  }
  // A fixed date, 15 December 2026 (0x07EA) at 05:00, in place of the clock, so that repeated runs
  // write the same bytes.
  const uint8_t when[8] = {0x07, 0xEA, 12, 15, 5, 0, 0, 0};
  EXPECT_EQ(ulvomxf_creation_time(f, when), 0);
  EXPECT_EQ(ulvomxf_modification_time(f, when), 0);
  // 25 * 3600 frames is one hour, which the readback expects as 90000 frames and ffprobe prints as
  // "01:00:00:00".
  EXPECT_EQ(ulvomxf_start_clip(f, 25 * 3600), 0);
  ulvomxf_cp_sizes_t z{};
  EXPECT_EQ(ulvomxf_cp_sizes(f, &z), 0);
  ulvomxf_audio_sample_sequence_t seq{};
  // Gives the number of sound samples for each frame; 48000 samples a second at 25 frames a second
  // is 1920 a frame.
  ulvomxf_setup_audio_sample_sequence(&seq, 48000, 1, 25, 1);
  Written w;
  for (uint32_t n = 0; n < c.frames; ++n) {
    const ulvomxf_dynamic_metadata_t r = frameRecord(n);
    // The metadata and the PTP time are handed over before the frame's structures are built,
    // because they become part of that frame's content package.
    EXPECT_EQ(ulvomxf_put_frame_metadata(f, &r), 0);
    if (c.ptp) {
      EXPECT_EQ(ulvomxf_put_ptp_timestamp(f, 1765774800u + n, 40000000u * n), 0);
    }
    const Bytes& p = source().packets[n % source().packets.size()];
    // Has room for the picture and for the metadata, headers and sound around it. The fixed fill
    // keeps bytes that nobody writes the same in each run.
    Bytes buffer(p.size() + 65536, 0xEE);
    ulvomxf_cp_structures_t cp{};
    // In copy-out mode the library gets no address, only the user pointer, so it can reach the
    // buffer through copyOut() alone.
    cp.cp.data = c.copyOut ? nullptr : buffer.data();
    cp.cp.user = c.copyOut ? &buffer : nullptr;
    cp.cp.size = static_cast<uint32_t>(buffer.size());
    cp.video_bytes = static_cast<uint32_t>(p.size());
    const uint32_t samples = ulvomxf_audio_samples_of_frame(&seq, n);
    // Lays out the content package for this picture size and sample count; the positions used
    // below to place picture and sound come from it and from the sizes in z.
    EXPECT_EQ(ulvomxf_add_cp_structures(f, &cp, samples), 0);
    // A direct picture address is expected exactly when the package is in memory the library can
    // address.
    EXPECT_EQ(cp.video.data == nullptr, c.copyOut);
    memcpy(buffer.data() + z.header_len + z.video_hdr, p.data(), p.size());
    // Each sound stream gets samples * 3 bytes, 5760 for 1920 samples. The pattern starts at n, so
    // neighbouring frames carry different sound.
    for (uint32_t i = 0; i < c.sound; ++i)
      for (uint32_t k = 0; k < samples * 3; ++k)
        buffer[cp.audio_start + i * z.audio_item_size + 20 + k] = static_cast<uint8_t>(n + k);
    ulvomxf_file_position_t at{};
    // Arms a failure for this one frame, sees the add fail, then falls through to the normal add
    // below with the same structures.
    if (n == c.failFrame) {
      failCopyOut() = true;
      EXPECT_NE(ulvomxf_add_frame(f, &cp, &at), 0) << n;
      // If the switch is still armed, the add failed for some other reason and the retry would
      // prove nothing about copy_out.
      EXPECT_FALSE(failCopyOut()) << "adding the frame reached no copy_out";
      failCopyOut() = false;
    }
    EXPECT_EQ(ulvomxf_add_frame(f, &cp, &at), 0);
    // The library reports where the package goes and the caller stores it; without this the file
    // would lack its pictures and sound.
    sink.put(static_cast<uint64_t>(at.offset), buffer.data(), cp.cp_length);
    // Adds up the bytes in front of the PTP value: 135 with clip metadata sets, 167 otherwise. The
    // position is noted for clips without PTP as well, but read only for those that have it. A
    // change to the layout of the leading items has to be followed here.
    w.ptpAt.push_back(static_cast<uint64_t>(at.offset) + 77 + 20 + 3 + (c.staticVariant == 3 ? 32 : 64) + 3);
  }
  uint64_t total = 0;
  EXPECT_EQ(ulvomxf_finalize_clip(f, &total), 0);
  ulvomxf_close(f);
  w.bytes = sink.bytes;
  return w;
}

// Reads a big-endian number whatever the host's byte order: the bytes 00 00 01 02 give 258.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

bool sameText(const ulvomxf_utf16_string_t& a, const ulvomxf_utf16_string_t& b) {
  // The length is compared first, so the memory comparison does not run past the shorter string.
  return a.length == b.length && memcmp(a.data, b.data, a.length) == 0;
}

class FileWriterMetadata : public ::testing::TestWithParam<Clip> {};

// Writes the clip and checks it layer by layer: first the clip metadata and identifications
// through the library's reader, then each frame's metadata, picture and PTP time, and last the
// file as ffprobe sees it. The expected values are computed again from the same helpers that fed
// the writer.
TEST_P(FileWriterMetadata, ClipAndFrameMetadataReadBack) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
  ASSERT_EQ(source().packets.size(), 6u);
  const Clip& c = GetParam();
  const Dm dm;
  ulvomxf_identification_list_t adopted{};
  adopted.count = 2;
  // Different seeds for the two generations, so a swapped order would be noticed in their
  // identifiers, dates and versions.
  adopted.sets[0] = identification("Camera Maker", "Camera Firmware", 0x11);
  adopted.sets[1] = identification("Post House", "Grading Tool", 0x22);
  const Written w = writeClip(c, dm, adopted);
  ASSERT_FALSE(w.bytes.empty());
  // Covers the whole writing path with metadata: the identifiers, dates and fill bytes are fixed,
  // so any difference comes from the library.
  EXPECT_EQ(writeClip(c, dm, adopted).bytes, w.bytes) << "two runs write different bytes";

  const Opened written(w.bytes, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_VERIFY_FRAMES);
  ulvomxf_file_t* back = written.handle;
  ASSERT_NE(back, nullptr) << ulvomxf_strerror(written.status);
  EXPECT_EQ(written.status, 0);

  uint32_t headerVariant = 0, frameVariant = 0;
  ASSERT_EQ(ulvomxf_metadata_variants_get(back, &headerVariant, &frameVariant), 0);
  // The cases of this suite keep the default static variant, so 3 is expected whatever the frame
  // variant is.
  EXPECT_EQ(headerVariant, 3u);
  EXPECT_EQ(frameVariant, c.dynamicVariant);
  uint32_t video = 0, audio = 0, data = 0;
  ASSERT_EQ(ulvomxf_get_stream_counts(back, &video, &audio, &data), 0);
  EXPECT_EQ(audio, c.sound);
  // A data stream shows up only when the frame metadata travels in data items; the other cases
  // must report none, even though a data descriptor was set.
  EXPECT_EQ(data, c.dynamicVariant == 3 ? 1u : 0u);
  const ulvomxf_descriptive_metadata_t* got = nullptr;
  ASSERT_EQ(ulvomxf_descriptive_metadata_get(back, &got), 0);
  // The loop indexes both lists with one counter, so the counts have to agree first.
  ASSERT_EQ(got->count, dm.sets.count);
  for (uint32_t i = 0; i < got->count; ++i) {
    const ulvomxf_dm_item_t &a = got->items[i], &e = dm.sets.items[i];
    EXPECT_TRUE(sameText(a.name, e.name)) << i;
    EXPECT_TRUE(sameText(a.media_type, e.media_type)) << i;
    ASSERT_EQ(a.payload_length, e.payload_length) << i;
    EXPECT_EQ(memcmp(a.payload, e.payload, a.payload_length), 0) << i;
    EXPECT_EQ(a.schema_uri_present, e.schema_uri_present) << i;
    // The second item has no schema URI, so there is a text to compare only where one was given.
    if (e.schema_uri_present) {
      EXPECT_TRUE(sameText(a.schema_uri, e.schema_uri)) << i;
    }
  }

  // The adopted generations come first, in order, this one last.
  uint32_t ids = 0;
  ASSERT_EQ(ulvomxf_get_number_of_identifications(back, &ids), 0);
  // Two adopted records and the one the writer adds for itself.
  ASSERT_EQ(ids, 3u);
  ulvomxf_identification_t records[3] = {};
  ASSERT_EQ(ulvomxf_identifications_get(back, records, 3), 0);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(memcmp(records[i].this_generation_uid, adopted.sets[i].this_generation_uid, 16), 0) << i;
    EXPECT_TRUE(sameText(records[i].company_name, adopted.sets[i].company_name)) << i;
    EXPECT_TRUE(sameText(records[i].product_name, adopted.sets[i].product_name)) << i;
    EXPECT_EQ(memcmp(records[i].modification_date, adopted.sets[i].modification_date, 8), 0) << i;
    EXPECT_EQ(records[i].product_version.build, adopted.sets[i].product_version.build) << i;
  }
  // Only the product name is compared, so the seed used for the expected record does not matter.
  EXPECT_TRUE(sameText(records[2].product_name, identification("ULVO", "Dalvren Viewer", 0).product_name));
  EXPECT_EQ(records[2].toolkit_version_present, 1);
  EXPECT_EQ(records[2].toolkit_version.major, 4);
  EXPECT_EQ(records[2].toolkit_version.patch, 16);

  const ulvomxf_timecode_descriptor_t* tc = nullptr;
  ASSERT_EQ(ulvomxf_timecode_descriptor_get(back, &tc), 0);
  EXPECT_EQ(tc->rounded_timecode_base, 25);
  EXPECT_EQ(tc->drop_frame, 0);
  uint64_t start = 0, duration = 0;
  ulvomxf_get_start_timecode(back, &start);
  ulvomxf_get_clip_duration(back, &duration);
  EXPECT_EQ(start, 25u * 3600);
  EXPECT_EQ(duration, c.frames);

  // Per-frame metadata: the record itself in the data item, or what the legacy block carries.
  for (uint32_t n = 0; n < c.frames; ++n) {
    const ulvomxf_dynamic_metadata_t r = frameRecord(n);
    ulvomxf_dynamic_metadata_t expected = r;
    // The legacy block need not carry everything a record holds. The expected value is therefore
    // the record sent through that block and back, not the record that was written.
    if (c.dynamicVariant == 1) {
      uint8_t block[ULVOMXF_LEGACY_FRAME_BLOCK_SIZE];
      ASSERT_EQ(ulvomxf_dynmeta_to_dynmeta_legacy(&r, block), 0);
      // Emptied before the conversion, so that members the block does not carry do not keep their
      // values from r.
      expected = {};
      ASSERT_EQ(ulvomxf_dynmeta_legacy_to_dynmeta(block, &expected, 1, 0), 0);
    }
    // Filled with a pattern first: a member the reader leaves unset keeps it and differs.
    ulvomxf_dynamic_metadata_t m;
    memset(&m, 0xA5, sizeof m);
    ASSERT_EQ(ulvomxf_get_frame_dyn_metadata(back, n, &m), 0) << n;
    {
      SCOPED_TRACE(n);
      mxftest::expectSameDynamicMetadata(m, expected, c.dynamicVariant != 3);
    }
    // Checked against a plain number as well, independent of the conversion above: frame 3 must
    // read 2830 in both forms.
    EXPECT_EQ(m.linear_iris.value, 2800 + 10 * n);
    uint64_t o = 0;
    uint32_t l = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(back, n, &o, &l), 0);
    const Bytes& p = source().packets[n % source().packets.size()];
    // The length has to match before the bytes are compared, as the comparison uses it for both
    // sides.
    ASSERT_EQ(l, p.size());
    EXPECT_EQ(memcmp(w.bytes.data() + o, p.data(), l), 0) << n;
    if (c.ptp) {
      const uint8_t* v = w.bytes.data() + w.ptpAt[n];
      // The three bytes in front of the value begin with the item's tag, so this proves that the
      // noted position really points at a PTP item.
      EXPECT_EQ(v[-3], 0x8A);
      // A PTP timestamp has 48-bit seconds followed by 32-bit nanoseconds; the low four bytes of
      // the seconds start at 2 and the nanoseconds at 6. Frame 2 must give 1765774802 and
      // 80000000.
      EXPECT_EQ(be32(v + 2), 1765774800u + n);
      EXPECT_EQ(be32(v + 6), 40000000u * n);
    }
  }

  const std::string path = ::testing::TempDir() + "metadata_" + c.name + "_" + std::to_string(getpid()) + ".mxf";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<long>(w.bytes.size()));
  EXPECT_EQ(run("ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 '" +
                path + "'"),
            std::to_string(c.frames) + "\n");
  EXPECT_EQ(run("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 '" + path + "'"),
            "01:00:00:00\n");
  // The data items and PTP times leave the picture packets as given.
  const std::vector<std::string> md5 = frameMd5(path);
  // Guards the indexing by frame number in the next loop.
  ASSERT_EQ(md5.size(), c.frames);
  for (uint32_t n = 0; n < c.frames; ++n) EXPECT_EQ(md5[n], source().md5[n % source().md5.size()]) << n;
  if (std::system("command -v mediainfo >/dev/null 2>&1") == 0) {
    const std::string info = run("mediainfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("ProRes"), std::string::npos) << info;
  }
  std::remove(path.c_str());
}

// Where the content packages live must not influence the file: one clip is written through plain
// memory and again through copy_out, and the bytes have to match. The loop then does the same with
// one add that fails and is repeated.
TEST(FileWriterCopyOut, SameFileAsHostMemory) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 6u);
  const Dm dm;
  const ulvomxf_identification_list_t adopted = cameraAdopted();
  Clip host{"host", 2, true, 3};
  Clip reached = host;
  reached.copyOut = true;
  const Written a = writeClip(host, dm, adopted);
  ASSERT_FALSE(a.bytes.empty());
  EXPECT_EQ(writeClip(reached, dm, adopted).bytes, a.bytes);
  // A frame whose patching failed is added again: the same file, no index entry twice.
  for (const Clip& k : {Clip{"retried_frame_records", 2, true, 3}, Clip{"retried_data_items", 0, true, 4, 3, 3}}) {
    Clip retried = k;
    retried.copyOut = true;
    // Frame 1 is the second one, so a good frame is already in the file when the failure comes and
    // others follow it.
    retried.failFrame = 1;
    // The comparison clip is written through host memory and without a failure, so it shows what
    // the retried clip should have become.
    const Written b = writeClip(k, dm, adopted);
    EXPECT_EQ(writeClip(retried, dm, adopted).bytes, b.bytes) << k.name;
  }
}

// These cases are set up before a test has looked for ffmpeg, so they leave picture null and
// writeClip() finds the source when it runs.
INSTANTIATE_TEST_SUITE_P(Clips, FileWriterMetadata,
                         ::testing::Values(Clip{"picture", 0, false, 4}, Clip{"sound_ptp", 2, true, 5},
                                           Clip{"data_items", 0, false, 5, 3, 3}, Clip{"data_items_sound_ptp", 2, true, 5, 3, 3}),
                         [](const ::testing::TestParamInfo<Clip>& i) { return std::string(i.param.name); });

// The header partition of a finished file is closed unless its metadata holds distinguished values:
// per-frame data items mean they do unless the caller says otherwise.
struct StatusCase {
  const char* name;
  uint32_t dynamicVariant;
  int distinguished;
  // The expected status byte of the header partition's key: 4 is closed and complete, 1 is open
  // and incomplete.
  uint8_t headerStatus;
};

class FileWriterPartitionStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(FileWriterPartitionStatus, HeaderStatusFollowsDistinguishedValues) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 6u);
  const StatusCase& k = GetParam();
  Clip c{k.name, 0, false, 2, 3, k.dynamicVariant};
  // The value -1 is passed on as "no choice made", so the rule inside the library is tested as
  // well as the explicit answers.
  c.distinguished = k.distinguished;
  const ulvomxf_identification_list_t adopted = cameraAdopted();
  const Written w = writeClip(c, Dm{}, adopted);
  // The two bytes read below are part of the file's first 16-byte key.
  ASSERT_GT(w.bytes.size(), 16u);
  EXPECT_EQ(w.bytes[13], 2);  // the header partition pack
  EXPECT_EQ(w.bytes[14], k.headerStatus);
}

// Two cases leave the choice to the library: data items give an open header and frame records a
// closed one. The other two make the opposite choice and must get the opposite status.
INSTANTIATE_TEST_SUITE_P(Choices, FileWriterPartitionStatus,
                         ::testing::Values(StatusCase{"data_items", 3, -1, 1}, StatusCase{"data_items_refused", 3, 0, 4},
                                           StatusCase{"frame_records", 1, -1, 4}, StatusCase{"frame_records_chosen", 1, 1, 1}),
                         [](const ::testing::TestParamInfo<StatusCase>& i) { return std::string(i.param.name); });

TEST(BuilderMetadata, SetterLimits) {
  ulvomxf_config_t config{};
  // Set before the builder exists; 1 << 20 is 1048576 bytes, and the payload test further down
  // asks for one byte more.
  config.static_metadata_buffer_size = 1 << 20;
  ulvomxf_init(&config);
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  ASSERT_NE(b, nullptr);
  LogCapture capture;
  EXPECT_EQ(ulvomxfb_number_of_data_streams_set(b, 2), ULVOMXF_ERR_OUT_OF_RANGE);
  EXPECT_TRUE(capture.contains("only supports a single data stream"));
  ulvomxf_data_essence_descriptor_t d{};
  // Refused because no data stream has been declared yet; the same call succeeds once the count is
  // set to 1.
  EXPECT_EQ(ulvomxfb_data_essence_descriptor_set(b, 0, &d), ULVOMXF_ERR_OUT_OF_RANGE);
  EXPECT_EQ(ulvomxfb_number_of_data_streams_set(b, 1), 0);
  EXPECT_EQ(ulvomxfb_data_essence_descriptor_set(b, 0, &d), 0);
  // With one stream declared, 0 is the single valid index.
  EXPECT_EQ(ulvomxfb_data_essence_descriptor_set(b, 1, &d), ULVOMXF_ERR_OUT_OF_RANGE);

  ulvomxf_identification_list_t list{};
  // An empty list is refused, and so is one with 11 entries; the log texts tell the two refusals
  // apart, since they return the same status.
  EXPECT_EQ(ulvomxfb_adopt_identification_list(b, &list), ULVOMXF_ERR_INVALID_DATA);
  EXPECT_TRUE(capture.contains("identification_list has no entries"));
  list.count = 11;
  EXPECT_EQ(ulvomxfb_adopt_identification_list(b, &list), ULVOMXF_ERR_INVALID_DATA);
  EXPECT_TRUE(capture.contains("identification_list has too many entries"));

  Bytes payload(10, '{');
  ulvomxf_descriptive_metadata_t dm{};
  dm.count = 13;
  EXPECT_EQ(ulvomxfb_descriptive_metadata_set(b, &dm), ULVOMXF_ERR_NO_SPACE);
  EXPECT_TRUE(capture.contains("count 13 exceeds limit 12"));
  dm.count = 1;
  dm.items[0].payload = payload.data();
  // The payload really has 10 bytes, so the call has to be refused on the stated length before the
  // payload is read.
  dm.items[0].payload_length = (1u << 20) + 1;  // more than the metadata buffer
  EXPECT_EQ(ulvomxfb_descriptive_metadata_set(b, &dm), ULVOMXF_ERR_NO_SPACE);
  EXPECT_TRUE(capture.contains("not enough for"));

  EXPECT_EQ(ulvomxfb_metadata_distinguished_values_flag_set(b, 1), 0);
  EXPECT_EQ(ulvomxfb_timecode_descriptor_consistency_check(nullptr, b), ULVOMXF_ERR_BAD_PARAMETER);
  uint8_t label[16] = {};
  EXPECT_EQ(ulvomxfb_metadata_dynamic_md_udam_label_set(b, nullptr), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_EQ(ulvomxfb_metadata_dynamic_md_udam_label_set(b, label), 0);
  ulvomxf_builder_destroy(b);
}

}  // namespace

namespace {

// A picture descriptor with the maker's sub-descriptors, as a legacy camera file describes itself.
struct LegacyPicture {
  ulvomxf_image_essence_processing_subdescriptor_t proc{};
  ulvomxf_texture_processing_subdescriptor_t tex{};
  ulvomxf_clip_subdescriptor_t clip{};
  ulvomxf_picture_essence_descriptor d{};
  Bytes lut;
  // As with the other picture, d points at members of this object and the table entry points into
  // lut, so it must stay where it was built.
  LegacyPicture() {
    d = source().picture;
    memcpy(proc.key, ulvomxf_key_picture_essence_processing_subdescriptor.ul, 16);
    memcpy(tex.key, ulvomxf_key_texture_gen1_processing_subdescriptor.ul, 16);
    memcpy(clip.key, ulvomxf_key_clip_subdescriptor.ul, 16);
    d.image_essence_processing_subdescriptor = &proc;
    d.texture_processing_subdescriptor = &tex;
    d.clip_subdescriptor = &clip;
    ulvomxf_cstr_ascii_to_utf16("Kavri III K2X", &clip.sensor_characteristics.sensor_name);
    memcpy(proc.colorimetric_data_set_identifier, ulvomxf_key_colorimetric_data_set_k2x_qvnd.ul, 16);
    ulvomxf_color_processing_t& cp = clip.color_processing;
    cp.look_note = {1, {}};
    ulvomxf_cstr_ascii_to_utf16("warm look", &cp.look_note.value);
    // 33 mesh points: the container with its name is larger than 215650 bytes.
    lut.resize(33 * 33 * 33 * 6);
    // The pattern i * 7 alone repeats every 256 bytes. Adding i / 4096 shifts it from block to
    // block, so byte 0 is 0 and byte 4096 is 1, and a block lost or stored twice is noticed.
    for (size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    ulvomxf_lut3d_t& l = cp.lut_3ds[0];
    l.scaling_factor = 1;
    l.normalization_gain = 1.0f;
    l.mesh_points_per_channel = 33;
    // Taken after the resize and the fill, because resizing may move the storage this pointer
    // refers to.
    l.lut_3d_data = {static_cast<uint32_t>(lut.size()), lut.data()};
    memcpy(l.data_layout, ulvomxf_key_interleaved_16_bit_little_endian_rgb_blue_changes_fastest.ul, 16);
    ulvomxf_color_space_index_to_color_encoding(0, &l.target_color_encoding);
    l.identifier.present = 1;
    ulvomxf_cstr_ascii_to_utf16("ulvomxf_llk_3d_lut_master", &l.identifier.value);
    cp.lut_3d_count = 1;
  }
};

// Lets the caller's converter write into a 64 KiB buffer and cuts the string to the length it
// returns. A result of 0 or less fails the test and gives an empty string.
std::string toJson(const std::function<ulvomxf_status_t(char*, uint32_t)>& convert) {
  std::string out(65536, '\0');
  const ulvomxf_status_t n = convert(out.data(), static_cast<uint32_t>(out.size()));
  EXPECT_GT(n, 0);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Returns the first item with this name, or nullptr. The pointer leads into dm, so it lasts no
// longer than that list.
const ulvomxf_dm_item_t* itemNamed(const ulvomxf_descriptive_metadata_t& dm, const char* name) {
  ulvomxf_utf16_string_t want{};
  ulvomxf_cstr_ascii_to_utf16(name, &want);
  for (uint32_t i = 0; i < dm.count; ++i)
    if (sameText(dm.items[i].name, want)) return &dm.items[i];
  return nullptr;
}

}  // namespace

struct LegacySource {
  LegacyPicture picture;
  std::string videoJson, designJson;
  Bytes designValue;
  Dm dm;
  // Builds the two JSON texts first and then points the metadata items at them, because the items
  // hold addresses and not copies. The object therefore has to outlive the clips written from it,
  // and must not be copied.
  LegacySource() {
    ulvomxf_look_video_param_t video{};
    video.knee = 0x3F000000u;  // 0.5, held big-endian as in the file
    video.gamma = 0x40000000u;
    videoJson = toJson([&](char* o, uint32_t n) { return ulvomxf_metadata_convert_look_video_param_to_json(&video, o, n); });
    designValue.assign(300, 0);
    // Counts down from 255 and wraps after 256 bytes, so the 300 bytes contain every byte value,
    // zero included.
    for (size_t i = 0; i < designValue.size(); ++i) designValue[i] = static_cast<uint8_t>(255 - i);
    ulvomxf_lut_design_data_t design{};
    strcpy(design.lut3d_design_key, "design-key");
    // The length of "design-key" without its closing zero.
    design.key_length = 10;
    design.design_value = designValue.data();
    design.design_value_length = static_cast<uint32_t>(designValue.size());
    designJson = toJson([&](char* o, uint32_t n) { return ulvomxf_metadata_convert_lut_design_data_to_json(&design, o, n); });
    dm.sets.count = 2;
    ulvomxf_dm_item_t& v = dm.sets.items[0];
    // Dm's constructor has already filled this item; clearing it drops the values that belong to
    // the other metadata.
    v = {};
    ulvomxf_cstr_ascii_to_utf16("ULVO Video Parameters Gen2", &v.name);
    ulvomxf_cstr_ascii_to_utf16("application/json", &v.media_type);
    v.payload = reinterpret_cast<const uint8_t*>(videoJson.data());
    v.payload_length = static_cast<uint32_t>(videoJson.size());
    v.schema_uri_present = 1;
    ulvomxf_cstr_ascii_to_utf16(ULVOMXF_SCHEMA_BASE "/schema/json/camera/processing/ulvo2_video_params/v1-0-0", &v.schema_uri);
    // Found by its name: the schema URI is the set's, not its title.
    ulvomxf_dm_item_t& d = dm.sets.items[1];
    d = {};
    ulvomxf_cstr_ascii_to_utf16("Custom 3D LUT Design Data", &d.name);
    ulvomxf_cstr_ascii_to_utf16("application/json", &d.media_type);
    d.payload = reinterpret_cast<const uint8_t*>(designJson.data());
    d.payload_length = static_cast<uint32_t>(designJson.size());
    d.schema_uri_present = 1;
    ulvomxf_cstr_ascii_to_utf16(ULVOMXF_SCHEMA_BASE "/schema/json/camera/processing/custom_lut3d_design/v1-1-0", &d.schema_uri);
  }
};

// Writes a clip that has the legacy form of the metadata, with a table too large for a short
// length field, and checks that the table, the video parameters and the design data come back
// whole.
TEST(FileWriterLegacyMetadata, WholeLutAndDesignDataReadBack) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
  ASSERT_EQ(source().packets.size(), 6u);
  const LegacySource src;
  const LegacyPicture& picture = src.picture;
  const Dm& dm = src.dm;
  const std::string& videoJson = src.videoJson;
  const Bytes& designValue = src.designValue;
  const ulvomxf_identification_list_t adopted = cameraAdopted();
  Clip c{"legacy", 0, false, 3, 1, 0, &picture.d};
  const Written w = writeClip(c, dm, adopted);
  ASSERT_FALSE(w.bytes.empty());

  const Opened written(w.bytes);
  ulvomxf_file_t* back = written.handle;
  ASSERT_NE(back, nullptr) << ulvomxf_strerror(written.status);
  const ulvomxf_picture_essence_descriptor* pd = nullptr;
  ASSERT_EQ(ulvomxf_picture_essence_descriptor_get(back, &pd), 0);
  ASSERT_NE(pd->clip_subdescriptor, nullptr);
  const ulvomxf_color_processing_t& cp = pd->clip_subdescriptor->color_processing;
  // The entry read below exists only if the count is right, and the table bytes are compared only
  // after their length.
  ASSERT_EQ(cp.lut_3d_count, 1u);
  ASSERT_EQ(cp.lut_3ds[0].mesh_points_per_channel, 33);
  ASSERT_EQ(cp.lut_3ds[0].lut_3d_data.length, picture.lut.size());
  EXPECT_EQ(memcmp(cp.lut_3ds[0].lut_3d_data.data, picture.lut.data(), picture.lut.size()), 0);
  EXPECT_EQ(cp.look_note.present, 1);
  const ulvomxf_descriptive_metadata_t* got = nullptr;
  ASSERT_EQ(ulvomxf_descriptive_metadata_get(back, &got), 0);
  const ulvomxf_dm_item_t* vp = itemNamed(*got, "ULVO Video Parameters Gen2");
  ASSERT_NE(vp, nullptr);
  // The video parameters must come back as the very text that was written.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vp->payload), vp->payload_length), videoJson);
  const ulvomxf_dm_item_t* dd = itemNamed(*got, "Custom 3D LUT Design Data");
  ASSERT_NE(dd, nullptr);
  ulvomxf_lut_design_data_t parsed{};
  // The design data is parsed rather than compared as text, so the binary value inside the JSON is
  // checked after its full way there and back.
  ASSERT_EQ(ulvomxf_metadata_convert_lut_design_data_from_json(&parsed, reinterpret_cast<const char*>(dd->payload),
                                                              dd->payload_length),
            0);
  EXPECT_STREQ(parsed.lut3d_design_key, "design-key");
  ASSERT_EQ(parsed.design_value_length, designValue.size());
  EXPECT_EQ(memcmp(parsed.design_value, designValue.data(), designValue.size()), 0);
  // The parse allocated memory for the design value, so it is released through the matching
  // function, and only after the comparison above.
  ulvomxf_metadata_convert_lut_design_data_from_json_free(&parsed);
}

TEST(FileWriterHistory, EarlierGenerationsCarriedIntoANewFile) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 6u);
  const LegacySource src;
  const ulvomxf_identification_list_t adopted = cameraAdopted();
  const Written first = writeClip(Clip{"first", 0, false, 2, 1, 0, &src.picture.d}, src.dm, adopted);
  ASSERT_FALSE(first.bytes.empty());
  const Opened firstFile(first.bytes);
  ulvomxf_file_t* reader = firstFile.handle;
  ASSERT_NE(reader, nullptr) << ulvomxf_strerror(firstFile.status);
  // The second clip has no legacy metadata of its own: what it reads is the first clip's generation.
  Clip second{"second", 0, false, 3, 1, 0, &source().picture};
  // The first file has to stay open while the second is written, since writeClip() reads the
  // history through this handle.
  second.history = reader;
  ulvomxf_identification_list_t none{};
  none.count = 1;
  none.sets[0] = identification("Grading House", "Conform Tool", 0x33);
  const Written w = writeClip(second, Dm{}, none);
  ASSERT_FALSE(w.bytes.empty());

  const Opened written(w.bytes);
  ulvomxf_file_t* back = written.handle;
  ASSERT_NE(back, nullptr) << ulvomxf_strerror(written.status);
  uint32_t ids = 0;
  ASSERT_EQ(ulvomxf_get_number_of_identifications(back, &ids), 0);
  // Two records come from the first file, its camera and its writer, followed by the newly adopted
  // one and the second writer.
  ASSERT_EQ(ids, 4u);
  ulvomxf_identification_t records[4] = {};
  ASSERT_EQ(ulvomxf_identifications_get(back, records, 4), 0);
  // The order is the history itself, oldest first; a writer's own record follows what it adopted.
  const char* companies[4] = {"Camera Maker", "ULVO", "Grading House", "ULVO"};
  for (uint32_t i = 0; i < 4; ++i) {
    ulvomxf_utf16_string_t want{};
    ulvomxf_cstr_ascii_to_utf16(companies[i], &want);
    EXPECT_TRUE(sameText(records[i].company_name, want)) << i;
  }
  EXPECT_EQ(memcmp(records[0].this_generation_uid, adopted.sets[0].this_generation_uid, 16), 0);
  const ulvomxf_picture_essence_descriptor* pd = nullptr;
  ASSERT_EQ(ulvomxf_picture_essence_descriptor_get(back, &pd), 0);
  // The second clip was given the plain source picture, so this sub-descriptor can only come from
  // the first file.
  ASSERT_NE(pd->clip_subdescriptor, nullptr);
  const ulvomxf_color_processing_t& cp = pd->clip_subdescriptor->color_processing;
  ASSERT_EQ(cp.lut_3d_count, 1u);
  ASSERT_EQ(cp.lut_3ds[0].lut_3d_data.length, src.picture.lut.size());
  EXPECT_EQ(memcmp(cp.lut_3ds[0].lut_3d_data.data, src.picture.lut.data(), src.picture.lut.size()), 0);
  const ulvomxf_descriptive_metadata_t* got = nullptr;
  ASSERT_EQ(ulvomxf_descriptive_metadata_get(back, &got), 0);
  const ulvomxf_dm_item_t* vp = itemNamed(*got, "ULVO Video Parameters Gen2");
  // The second clip's own metadata has no item of this name, so finding it shows that it was
  // carried over.
  ASSERT_NE(vp, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vp->payload), vp->payload_length), src.videoJson);
}

// The second clip's own form of metadata does not need the labels that the first file's sets use.
// Adopted sets whose labels were missing from the primer could not be resolved by a reader, so the
// test inspects the primer directly.
TEST(FileWriterHistory, SourcePrimerEntriesThisPrimerLacksAreAdopted) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 6u);
  const Dm dm;
  const ulvomxf_identification_list_t adopted = cameraAdopted();
  // A clip with clip metadata sets lists the 120 clip-metadata labels; a legacy clip does not.
  const Written first = writeClip(Clip{"first", 0, false, 2}, dm, adopted);
  ASSERT_FALSE(first.bytes.empty());
  const Opened firstFile(first.bytes);
  ulvomxf_file_t* reader = firstFile.handle;
  ASSERT_NE(reader, nullptr) << ulvomxf_strerror(firstFile.status);
  Clip second{"second", 0, false, 2, 1, 0, &source().picture};
  second.history = reader;
  const Written w = writeClip(second, dm, adopted);
  ASSERT_FALSE(w.bytes.empty());
  const Opened written(w.bytes);
  ulvomxf_file_t* back = written.handle;
  ASSERT_NE(back, nullptr) << ulvomxf_strerror(written.status);
  // No tag names two labels (the legacy labels are listed twice, each time with its own tag).
  const ulvomxf_region_t& primer = back->primer;
  ASSERT_GE(primer.length, 8u);
  const uint32_t count = be32(primer.data);
  // The 8 leading bytes are followed by entries of 18, a 2-byte tag and a 16-byte label, so 2
  // entries take 44 bytes. Widening the count first avoids a 32-bit overflow, and an exact match
  // keeps the indexing below inside the region.
  ASSERT_EQ(8 + uint64_t{count} * 18, primer.length);
  bool payload = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = primer.data + 8 + uint64_t{i} * 18;
    payload = payload || memcmp(e + 2, ulvomxf_key_descriptive_metadata_payload.ul, 16) == 0;
    // Starting at i + 1 compares each pair once and no entry with itself.
    for (uint32_t j = i + 1; j < count; ++j) {
      const uint8_t* o = primer.data + 8 + uint64_t{j} * 18;
      // Fails only when the tags are equal and the labels differ; an entry repeated with the same
      // tag and label does no harm to a reader.
      EXPECT_FALSE(memcmp(e, o, 2) == 0 && memcmp(e + 2, o + 2, 16) != 0) << "tag shared by entries " << i << " and " << j;
    }
  }
  // This label belongs to the adopted sets, so its presence shows that entries from the first
  // file's primer were taken over.
  EXPECT_TRUE(payload);
  uint32_t ids = 0;
  ASSERT_EQ(ulvomxf_get_number_of_identifications(back, &ids), 0);
  // Both clips adopt the same camera record, yet it is counted twice: camera and writer from the
  // first file, then camera and writer from the second.
  EXPECT_EQ(ids, 4u);
}

// Covers static variant 2, where the clip metadata is one XML document that the reader must return
// unchanged.
TEST(FileWriterXmlMetadata, XmlDocumentReadsBack) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 6u);
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NonRealTimeMeta><Duration value=\"3\"/></NonRealTimeMeta>";
  const ulvomxf_identification_list_t adopted = cameraAdopted();
  Clip c{"xml", 0, false, 3, 2, 0, &source().picture};
  // The clip keeps only the address, so xml has to live until writeClip() returns.
  c.xml = &xml;
  const Written w = writeClip(c, Dm{}, adopted);
  ASSERT_FALSE(w.bytes.empty());
  const Opened written(w.bytes);
  ulvomxf_file_t* back = written.handle;
  ASSERT_NE(back, nullptr) << ulvomxf_strerror(written.status);
  uint32_t headerVariant = 0, frameVariant = 0;
  ASSERT_EQ(ulvomxf_metadata_variants_get(back, &headerVariant, &frameVariant), 0);
  EXPECT_EQ(headerVariant, 2u);
  const ulvomxf_xml_metadata_t* got = nullptr;
  ASSERT_EQ(ulvomxf_clip_xml_metadata_get(back, &got), 0);
  // Compared by length, so a document cut short or with bytes added at its end would differ.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got->data), got->length), xml);
}
