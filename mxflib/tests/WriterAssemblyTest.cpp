// A ProRes OP1a file put together from the writer's primitives, read back by our reader and ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/FileInternal.h"
#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf_support/MemoryFile.h"
#include "WriterTestSupport.h"
#include "ulvomxf/ulvomxf.h"

using mxfsupport::MemoryFile;

namespace {

using namespace writertest;

// Builds a five-frame ProRes OP1a file in memory by calling the writer's primitives directly, then
// checks it twice. The writer state that a normal recording would fill is set by hand, and must be
// complete before the metadata, system items and index are written from it. Metadata, essence and
// index go into separate buffers first, because the partition packs need their sizes. The joined
// bytes are read back through the library's own reader and then through ffprobe, each compared
// with the source packets and the generated sound.
void assemble(uint32_t soundStreams, bool systemItem = false) {
  // GTEST_SKIP and the ASSERT macros return from this function only, so it has to be void and each
  // test does nothing after calling it.
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
  // Gives "0", "2" or "2s", which keeps the temporary files of the three tests apart.
  const std::string tag = std::to_string(soundStreams) + (systemItem ? "s" : "");
  // ProRes packets to wrap, taken from an ffmpeg file through our reader.
  const FfmpegSource src = loadProresSource("assembly_source" + tag, 5);
  const std::vector<Bytes>& packets = src.packets;
  ASSERT_EQ(packets.size(), 5u);
  ulvomxf_picture_essence_descriptor picture = src.picture;
  ulvomxf_status_t status = -99;

  // The write handle.
  ulvomxf_file_t* w = ulvomxf_file_alloc(nullptr);
  ASSERT_NE(w, nullptr);
  w->state_flags |= ULVOMXF_STATE_WRITE_FILE;
  ulvomxf_writer_state& s = w->wr;
  for (int i = 0; i < 32; ++i) s.clip_umid[i] = static_cast<uint8_t>(0x30 + i);
  // Each UUID is one byte value repeated 16 times, starting at 0x51. The counter is static, so it
  // runs on across the tests in one process.
  w->callbacks.generate_uuid = [](uint8_t u[16]) {
    static uint8_t next = 0x50;
    memset(u, ++next, 16);
  };
  s.has_identification = true;
  ulvomxf_cstr_ascii_to_utf16("ULVO", &s.identification.company_name);
  ulvomxf_cstr_ascii_to_utf16("Dalvren Viewer", &s.identification.product_name);
  ulvomxf_cstr_ascii_to_utf16("1.0.0", &s.identification.version_string);
  s.container_count = 1;
  memcpy(s.containers[0], ulvomxf_key_picture_essence_container_prores.ul, 16);
  s.edit_rate = {25, 1};
  s.uid_counter = 9;
  s.finalising = true;
  // The frame count is set before any metadata is written, since the header is written once here
  // and not updated afterwards.
  s.frames_written = packets.size();
  // One hour at 25 fps is 90000 frames, which ffprobe must show as 01:00:00:00.
  s.start_timecode = 25 * 3600;
  s.rounded_timecode_base = 25;
  s.picture_element = &ulvomxf_key_picture_essence_element_prores;
  s.picture_container = &ulvomxf_key_picture_essence_container_prores;
  s.picture_type = 5;
  s.picture = picture;
  // Has to match the 200 passed when the descriptor set is written below, with or without sound.
  s.descriptor_uid_offset = 200;
  s.per_frame_entries = true;
  s.audio_streams = soundStreams;
  if (soundStreams) {
    s.container_count = 2;
    memcpy(s.containers[1], ulvomxf_key_aes_audio_frame_wrapped_container.ul, 16);
    s.sound.sample_rate = {48000, 1};
    s.sound.quantization_bits = 24;
    // One 24-bit mono sample is 3 bytes, so a second takes 48000 * 3 = 144000 bytes.
    s.sound.block_align = 3;
    s.sound.average_bytes_per_second = 144000;
    s.sound.locked = 1;
    s.picture_descriptor_key = &ulvomxf_key_cdci_descriptor;
  }

  // Header metadata.
  Bytes metadata(65536);
  ulvomxf_wbuffer_t m{metadata.data(), metadata.size()};
  const ulvomxf_primer_config_t primer{1, 5, 1, 0};
  ASSERT_GT(ulvomxf_write_primer_pack(w, &m, &primer), 0);
  ASSERT_GT(ulvomxf_write_generic_structure(w, &m, &ulvomxf_key_preface_set, 0, nullptr), 0);
  ASSERT_GT(ulvomxf_write_generic_structure(w, &m, &ulvomxf_key_identification_set, 7, nullptr), 0);
  ASSERT_GT(ulvomxf_write_generic_structure(w, &m, &ulvomxf_key_content_storage_md_set, 2, nullptr), 0);
  ASSERT_GT(ulvomxf_write_generic_structure(w, &m, &ulvomxf_key_essence_container_md_set, 6, nullptr), 0);
  ASSERT_GT(ulvomxf_write_material_package_tree(w, &m), 0);
  ASSERT_GT(ulvomxf_write_source_package_tree(w, &m), 0);
  if (soundStreams) {
    ASSERT_GT(ulvomxf_write_generic_structure(w, &m, &ulvomxf_key_multiple_descriptor, 200, nullptr), 0);
  } else {
    ulvomxf_track_context_t pictureTrack{};
    pictureTrack.track_id = 2;
    ASSERT_GT(ulvomxf_write_generic_structure(w, &m, &ulvomxf_key_cdci_descriptor, 200, &pictureTrack), 0);
  }
  // The writers advance the buffer as they go, so size minus remaining is what was used.
  metadata.resize(metadata.size() - m.remaining);

  // Content packages: the picture item of each frame.
  Bytes essence;
  uint64_t streamOffset = 0;
  const uint32_t soundBytes = 1920 * 3;  // 48 kHz at 25 fps, 24 bits
  // 16 key bytes, 4 length bytes and 5760 bytes of sound: 5780 for each stream and frame.
  s.sizes.audio_item_size = 20 + soundBytes;
  std::vector<uint64_t> soundAt;
  // Appends a key and a four-byte BER length: 0x83 announces three length bytes, so 5760 becomes
  // 83 00 16 80. Lengths must stay below 16 MiB.
  auto kl = [&](const uint8_t* key, uint32_t length) {
    essence.insert(essence.end(), key, key + 16);
    const uint8_t ber[4] = {0x83, static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
                            static_cast<uint8_t>(length)};
    essence.insert(essence.end(), ber, ber + 4);
  };
  s.system_item = systemItem;
  s.sizes.header_len = systemItem ? 512 : 0;
  for (size_t f = 0; f < packets.size(); ++f) {
    const Bytes& p = packets[f];
    if (systemItem) {
      const size_t at = essence.size();
      // Grow first, then take the pointer: a later insert may move the vector, so the buffer is
      // used only for this one call.
      essence.resize(at + 512);
      ulvomxf_wbuffer_t sb{essence.data() + at, 512};
      ASSERT_EQ(ulvomxf_write_system_item(w, &sb, f, 512), 512);
    }
    kl(ulvomxf_key_picture_essence_element_prores.ul, static_cast<uint32_t>(p.size()));
    essence.insert(essence.end(), p.begin(), p.end());
    // Distance from the start of the content package to its first sound element, counting the
    // system item if there is one.
    const uint32_t slice = static_cast<uint32_t>(essence.size() - streamOffset);
    for (uint32_t i = 0; i < soundStreams; ++i) {
      uint8_t key[16];
      memcpy(key, ulvomxf_key_aes_audio_frame_wrapping.ul, 16);
      // Byte 13 holds the number of sound elements and byte 15 the index of this one, so two
      // streams give 2/0 and 2/1.
      key[13] = static_cast<uint8_t>(soundStreams);
      key[15] = static_cast<uint8_t>(i);
      kl(key, soundBytes);
      // Taken after the key and length, so it points at the samples. Entries run frame by frame:
      // with two streams, frame 3 stream 1 is entry 7.
      soundAt.push_back(essence.size());
      for (uint32_t k = 0; k < soundBytes; ++k) essence.push_back(static_cast<uint8_t>(f * 16 + i + k));
    }
    // streamOffset still holds the start of this frame here; it moves on only after the entry is
    // added.
    ASSERT_EQ(ulvomxf_add_pending_index_entry(w, 0, 0, 0x80, streamOffset, soundStreams ? slice : 0), 0);
    streamOffset = essence.size();
  }
  // Picture sizes can differ, so the start of the sound is stored per frame as one slice offset.
  s.slice_count = soundStreams ? 1 : 0;
  Bytes index(65536);
  ulvomxf_wbuffer_t ib{index.data(), index.size()};
  ASSERT_GT(ulvomxf_write_index_segment(w, &ib), 0);
  index.resize(index.size() - ib.remaining);

  // 108 fixed bytes plus one 16-byte container label. This fits container_count 1 below; another
  // label would shift every later offset.
  const uint64_t packSize = 108 + 16;
  const uint64_t body = packSize + metadata.size();
  // Worked out in advance because the header pack, written first, already names the footer
  // position.
  const uint64_t footer = body + packSize + essence.size();
  ulvomxf_partition_values_t v{};
  v.kag_size = 1;
  v.container_count = 1;
  v.containers = s.containers;
  v.footer_partition = footer;
  Bytes out(footer + packSize + index.size() + 64);
  ulvomxf_wbuffer_t o{out.data(), out.size()};
  v.kind = 2;
  v.status = 4;
  v.header_byte_count = metadata.size();
  ASSERT_GT(ulvomxf_write_partition_pack(&o, &v), 0);
  // Copies by hand must advance both data and remaining, or the next pack would overwrite them.
  memcpy(o.data, metadata.data(), metadata.size());
  o.data += metadata.size();
  o.remaining -= metadata.size();
  // The same values struct serves all three packs, so fields that no longer apply must be reset,
  // such as the header byte count here and body_sid for the footer.
  v.kind = 3;
  v.this_partition = body;
  v.header_byte_count = 0;
  v.body_sid = 1;
  ASSERT_GT(ulvomxf_write_partition_pack(&o, &v), 0);
  memcpy(o.data, essence.data(), essence.size());
  o.data += essence.size();
  o.remaining -= essence.size();
  v.kind = 4;
  v.this_partition = footer;
  v.previous_partition = body;
  v.body_sid = 0;
  v.index_sid = 2;
  v.index_byte_count = index.size();
  ASSERT_GT(ulvomxf_write_partition_pack(&o, &v), 0);
  memcpy(o.data, index.data(), index.size());
  o.data += index.size();
  o.remaining -= index.size();
  // Pairs of body SID and pack offset in file order; only the body partition carries essence.
  const ulvomxf_rip_entry_t rip[3] = {{0, 0}, {1, body}, {0, footer}};
  ASSERT_GT(ulvomxf_write_random_index_pack(&o, rip, 3), 0);
  out.resize(out.size() - o.remaining);
  ulvomxf_file_free(w);

  // Our reader.
  MemoryFile written;
  written.bytes = out;
  ulvomxf_callbacks_t cb = written.callbacks();
  ulvomxf_file_t* back =
      ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT | (systemItem ? uint32_t{ULVOMXF_OPEN_VERIFY_FRAMES} : 0u), &status);
  ASSERT_NE(back, nullptr) << ulvomxf_strerror(status);
  uint64_t duration = 0, start = 0;
  // The status is not checked, but a failure that leaves the zero in place shows up in the
  // comparisons below.
  ulvomxf_get_clip_duration(back, &duration);
  ulvomxf_get_start_timecode(back, &start);
  EXPECT_EQ(duration, packets.size());
  EXPECT_EQ(start, 25u * 3600);
  for (uint64_t f = 0; f < packets.size(); ++f) {
    uint64_t off = 0;
    uint32_t len = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(back, f, &off, &len), 0) << f;
    // Must stop the test on a mismatch, since len bounds the memcmp that follows.
    ASSERT_EQ(len, packets[f].size());
    EXPECT_EQ(memcmp(out.data() + off, packets[f].data(), len), 0);
    for (uint32_t i = 0; i < soundStreams; ++i) {
      uint64_t so = 0;
      uint32_t sl = 0;
      ASSERT_EQ(ulvomxf_get_audio_frame_span(back, f, i, &so, &sl), 0) << f << " " << i;
      EXPECT_EQ(sl, soundBytes);
      // The span is an absolute file position: body offset, 124 bytes of body pack, then the
      // offset within the essence.
      EXPECT_EQ(so, body + 124 + soundAt[f * soundStreams + i]);
      // The first byte identifies frame and stream: frame 3 stream 1 gives 49.
      EXPECT_EQ(out[so], static_cast<uint8_t>(f * 16 + i));
    }
  }
  uint32_t audio = 0;
  ulvomxf_number_of_audio_streams_get(back, &audio);
  EXPECT_EQ(audio, soundStreams);
  ulvomxf_close(back);

  // ffprobe.
  const std::string path = ::testing::TempDir() + "assembly_written" + tag + ".mxf";
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // ffprobe opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
  const std::string sizes = run("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 '" + path + "'");
  std::ostringstream expected;
  for (const Bytes& p : packets) expected << p.size() << "\n";
  EXPECT_EQ(sizes, expected.str());
  const std::string tc = run("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 '" + path + "'");
  EXPECT_EQ(tc, "01:00:00:00\n");
  const std::string kinds = run("ffprobe -v error -show_entries stream=codec_type,sample_rate -of csv=p=0 '" + path + "'");
  std::string expectedKinds = "video\n";
  for (uint32_t i = 0; i < soundStreams; ++i) expectedKinds += "audio,48000\n";
  EXPECT_EQ(kinds, expectedKinds);
  for (uint32_t i = 0; i < soundStreams; ++i) {
    const std::string audio = run("ffprobe -v error -select_streams a:" + std::to_string(i) +
                                  " -show_entries packet=size -of csv=p=0 '" + path + "'");
    std::string expectedAudio;
    for (size_t f = 0; f < packets.size(); ++f) expectedAudio += std::to_string(soundBytes) + "\n";
    EXPECT_EQ(audio, expectedAudio) << i;
  }
  // Only EXPECT checks follow the write, so a failed one still reaches this removal.
  std::remove(path.c_str());
}

TEST(WriterAssembly, ProResFileReadsBack) { assemble(0); }

// Adds the multiple descriptor and a slice offset in each index entry.
TEST(WriterAssembly, ProResWithTwoSoundStreamsReadsBack) { assemble(2); }

// Puts 512 bytes ahead of each picture, so picture and sound offsets shift, and opens with frame
// verification on.
TEST(WriterAssembly, SystemItemsWithContinuityCounts) { assemble(2, true); }

}  // namespace
