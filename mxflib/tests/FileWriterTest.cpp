// Whole files written through the builder and the frame operations, read back by our reader and ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "ulvomxf_support/MemoryFile.h"
#include "WriterTestSupport.h"
#include "ulvomxf/ulvomxf.h"

using mxfsupport::MemoryFile;

namespace {

using namespace writertest;

// The file being written; library buffers are reported done at once unless `defer` is set.
struct DeferSink {
  // Grows to the highest end written so far. Frames and library buffers both land here at absolute
  // offsets, so at the end its size can be compared with the total from ulvomxf_finalize_clip.
  Bytes bytes;
  // Must be set before the first write that carries a completion, because write() reports that
  // completion through this handle.
  ulvomxf_file_t* file = nullptr;
  bool defer = false;
  // Completions held back while defer is set. The library has not been told that these writes are
  // done until release() runs.
  std::vector<ulvomxf_media_buffer_t*> pending;
  // Counts down on each successful write. At 0 each write comes up one byte short, and -1 turns
  // the failure off. With 2, two writes succeed and the third is short.
  int64_t cut = -1;  // a write that writes one byte less

  // Resizing only when the end lies past the current size lets a later write at a lower offset,
  // such as a header rewrite, replace bytes in place without cutting off what follows.
  void put(uint64_t at, const uint8_t* data, uint64_t length) {
    if (bytes.size() < at + length) bytes.resize(at + length);
    memcpy(bytes.data() + at, data, length);
  }
  static int64_t write(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                       uint64_t length, void* user, ulvomxf_media_buffer_t* completion) {
    auto* self = static_cast<DeferSink*>(user);
    // The short write returns before put() and before the completion is handled, so nothing is
    // stored and nothing is reported done.
    if (self->cut == 0) return static_cast<int64_t>(length) - 1;
    if (self->cut > 0) --self->cut;
    // Two offsets are in play: `offset` is where the data starts inside the library buffer,
    // position->offset is where it goes in the file.
    self->put(static_cast<uint64_t>(position->offset), buffer->data + offset, length);
    if (completion) {
      if (self->defer)
        self->pending.push_back(completion);
      else
        ulvomxf_notify_write_done(self->file, completion);
    }
    return static_cast<int64_t>(length);
  }
  // Reports in the order the writes arrived, then forgets the buffers so that a second call does
  // not report them again.
  void release() {
    for (auto* b : pending) ulvomxf_notify_write_done(file, b);
    pending.clear();
  }
};

// 30 ProRes packets and their picture descriptor, from an ffmpeg file read through our reader.
const FfmpegSource& source() {
  // Loaded on the first call and shared by the tests after that. Tests check haveFfmpeg() first
  // and then that 30 packets arrived, since the frame loops take an index modulo the packet count
  // and an empty list would divide by zero.
  static const FfmpegSource s = loadProresSource("filewriter_source", 30);
  return s;
}

// The name ends up in the gtest case name and in the temporary file name, so it has to be unique
// and limited to letters, digits and underscores. With partitionSeconds 1 at 25 frames per second,
// 60 frames run past the duration of one partition.
struct Case {
  const char* name;
  uint32_t layout;
  uint32_t sound;
  uint32_t frames;
  uint32_t partitionSeconds;
};

// Hands ownership of the builder to the caller, or returns nullptr after destroying it if a setter
// refused its input. The configuration is left open: callers can still change it before they call
// ulvomxfb_essence_configuration_done_trigger. The sink has to outlive any file made from this
// builder, because the callbacks write into it.
ulvomxf_builder_t* makeBuilder(DeferSink& sink, const Case& c) {
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  if (!b) return nullptr;
  const ulvomxf_callbacks_t cb = callbacks(sink);
  const ulvomxf_alignments_t al{512, 4096, 0x14, 0, 1, 1};
  const ulvomxf_identification_t id = identification();
  const ulvomxf_sound_essence_descriptor_t sound = sound48k();
  // The chain stops at the first setter that does not return 0. The stream count comes last, so
  // the loop below finds the streams already declared when it sets their descriptors.
  bool ok = ulvomxfb_callbacks(b, &cb) == 0 && ulvomxfb_file_layout(b, c.layout) == 0 &&
            ulvomxfb_constraints_alignments_set(b, &al) == 0 && ulvomxfb_set_partition_duration(b, c.partitionSeconds) == 0 &&
            ulvomxfb_identification_set_set(b, &id) == 0 && ulvomxfb_metadata_variants_set(b, 1, 0) == 0 &&
            ulvomxfb_picture_essence_descriptor_set(b, &source().picture) == 0 &&
            ulvomxfb_number_of_audio_streams_set(b, c.sound, c.sound) == 0;
  // All streams share one 48 kHz descriptor. Each index below c.sound needs its own call, as a
  // stream left without a descriptor fails the configuration.
  for (uint32_t i = 0; ok && i < c.sound; ++i) ok = ulvomxfb_aes3_sound_essence_descriptor_set(b, i, &sound) == 0;
  if (!ok) {
    ulvomxf_builder_destroy(b);
    return nullptr;
  }
  return b;
}

// Writes a clip; with `finalise` false the recording stops before the footer.
Bytes writeClip(const Case& c, bool finalise = true) {
  // Restarting the counter makes both runs draw the same UUIDs. Without it the byte comparison of
  // two clips in ReadsBackWithTheSameEssence would fail.
  uuidCounter() = 0;
  DeferSink sink;
  ulvomxf_builder_t* b = makeBuilder(sink, c);
  EXPECT_NE(b, nullptr);
  // EXPECT_NE records the failure but carries on, and ASSERT cannot be used in a function that
  // returns a value, so the null case is left by hand.
  if (!b) return {};
  EXPECT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
  uint8_t umid[32];
  clipUmid(umid);
  // The odd start value shows whether the call stored a status at all: an untouched -99 fails the
  // check for 0.
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* f = ulvomxf_file_create(b, umid, &st);
  ulvomxf_builder_destroy(b);  // the handle keeps what it needs
  EXPECT_EQ(st, 0);
  if (!f) return {};
  // Has to come before ulvomxf_start_clip, which already writes through the sink and may ask for a
  // completion.
  sink.file = f;
  // A fixed time rather than the clock, so that repeated runs stay byte-identical.
  const uint8_t when[8] = {0x07, 0xEA, 12, 15, 5, 0, 0, 0};
  EXPECT_EQ(ulvomxf_creation_time(f, when), 0);
  EXPECT_EQ(ulvomxf_modification_time(f, when), 0);
  // 25 * 3600 = 90000 frames, one hour at 25 frames per second. The reading test expects the same
  // value back as 01:00:00:00.
  EXPECT_EQ(ulvomxf_start_clip(f, 25 * 3600), 0);
  ulvomxf_cp_sizes_t z{};
  // The sizes give the room taken by the video header and the distance between two sound items.
  // The loop below uses both to place the essence.
  EXPECT_EQ(ulvomxf_cp_sizes(f, &z), 0);
  ulvomxf_audio_sample_sequence_t seq{};
  // 48000/1 samples per second over 25/1 frames per second gives 1920 samples for each frame.
  ulvomxf_setup_audio_sample_sequence(&seq, 48000, 1, 25, 1);
  for (uint32_t n = 0; n < c.frames; ++n) {
    const Bytes& p = source().packets[n % source().packets.size()];
    // The extra 65536 bytes leave room for headers, sound and padding around the picture. A byte
    // that neither the library nor this loop sets stays 0xEE and shows up in the output instead of
    // passing as zero padding.
    Bytes buffer(p.size() + 65536, 0xEE);
    ulvomxf_cp_structures_t cp{};
    cp.cp.data = buffer.data();
    cp.cp.size = static_cast<uint32_t>(buffer.size());
    cp.video_bytes = static_cast<uint32_t>(p.size());
    const uint32_t samples = ulvomxf_audio_samples_of_frame(&seq, n);
    // Lays out the package inside the buffer and sets cp.video and cp.audio, so it has to run
    // before the essence is copied in.
    EXPECT_EQ(ulvomxf_add_cp_structures(f, &cp, samples), 0);
    memcpy(cp.video.data + z.video_hdr, p.data(), p.size());
    // Sound item i starts at i * audio_item_size, and its samples follow a 20-byte key and length.
    // Samples take 3 bytes, so 1920 of them fill 5760 bytes, from 20 up to 5780 within the item.
    for (uint32_t i = 0; i < c.sound; ++i)
      for (uint32_t k = 0; k < samples * 3; ++k) cp.audio.data[i * z.audio_item_size + 20 + k] = soundByte(n, i, k);
    ulvomxf_file_position_t at{};
    EXPECT_EQ(ulvomxf_add_frame(f, &cp, &at), 0);
    // The library only decides where the frame goes; the caller stores it. Just cp_length bytes
    // belong to the package, and the rest of the buffer is spare room.
    sink.put(static_cast<uint64_t>(at.offset), buffer.data(), cp.cp_length);
  }
  uint64_t total = 0;
  // Skipping this step leaves what a recorder would leave after a sudden stop: header and frames
  // without a finished end.
  if (finalise) {
    EXPECT_EQ(ulvomxf_finalize_clip(f, &total), 0);
    EXPECT_EQ(total, sink.bytes.size());
  }
  ulvomxf_close(f);
  return sink.bytes;
}

class FileWriterTest : public ::testing::TestWithParam<Case> {};

// Compares the clip with its source at three levels: the spans our reader reports, the packets and
// streams that ffprobe lists, and the MD5 of the decoded pictures. An error shared by our writer
// and our reader can still show up in the outside tools.
TEST_P(FileWriterTest, ReadsBackWithTheSameEssence) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
  const Case& c = GetParam();
  ASSERT_EQ(source().packets.size(), 30u);
  const Bytes out = writeClip(c);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(writeClip(c), out) << "two runs write different bytes";

  const Opened written(out, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_VERIFY_FRAMES);
  ulvomxf_file_t* back = written.handle;
  ASSERT_NE(back, nullptr) << ulvomxf_strerror(written.status);
  EXPECT_EQ(written.status, 0);
  uint64_t duration = 0, start = 0;
  ulvomxf_get_clip_duration(back, &duration);
  ulvomxf_get_start_timecode(back, &start);
  EXPECT_EQ(duration, c.frames);
  EXPECT_EQ(start, 25u * 3600);
  ulvomxf_audio_sample_sequence_t seq{};
  ulvomxf_setup_audio_sample_sequence(&seq, 48000, 1, 25, 1);
  for (uint64_t f = 0; f < c.frames; ++f) {
    // Clips of 60 frames use the 30 source packets twice, so frame 30 must equal packet 0 again.
    // The writer picks packets by the same rule.
    const Bytes& p = source().packets[f % source().packets.size()];
    uint64_t off = 0;
    uint32_t len = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(back, f, &off, &len), 0) << f;
    ASSERT_EQ(len, p.size()) << f;
    // Checked with ASSERT ahead of memcmp, so a span past the end stops the test instead of
    // reading outside the buffer.
    ASSERT_LE(off + len, out.size());
    EXPECT_EQ(memcmp(out.data() + off, p.data(), len), 0) << f;
    for (uint32_t i = 0; i < c.sound; ++i) {
      uint64_t so = 0;
      uint32_t sl = 0;
      ASSERT_EQ(ulvomxf_get_audio_frame_span(back, f, i, &so, &sl), 0) << f << " " << i;
      ASSERT_EQ(sl, ulvomxf_audio_samples_of_frame(&seq, f) * 3);
      ASSERT_LE(so + sl, out.size());
      // The result is gathered over all samples and checked once, which gives one failure line per
      // item rather than thousands.
      bool same = true;
      for (uint32_t k = 0; k < sl; ++k) same = same && out[so + k] == soundByte(f, i, k);
      EXPECT_TRUE(same) << f << " " << i;
    }
  }
  // The random index pack at the end lists header, every body partition and footer.
  const uint32_t ripLength = static_cast<uint32_t>(out[out.size() - 4]) << 24 | out[out.size() - 3] << 16 |
                             out[out.size() - 2] << 8 | out[out.size() - 1];
  // The pack holds a 16-byte key, a 4-byte length, 12 bytes per partition and a closing 4-byte
  // total length, which is read above as big-endian. That makes 24 + 12n bytes: a total of 60
  // gives 3 entries, 72 gives 4.
  const uint32_t ripEntries = (ripLength - 24) / 12;
  // 60 frames with 1-second partitions exceed 25, so only a lower bound is checked. 5 frames with
  // 10-second partitions do not exceed 250, and the exact count then depends on the layout.
  if (c.frames > 25 * c.partitionSeconds)
    EXPECT_GE(ripEntries, 4u);
  else
    EXPECT_EQ(ripEntries, c.layout == ULVOMXF_LAYOUT_SEGMENTED ? 4u : 3u);

  // The process id keeps test processes running side by side from writing to the same file.
  const std::string path = ::testing::TempDir() + "filewriter_" + c.name + "_" + std::to_string(getpid()) + ".mxf";
  // The temporary stream closes at the end of this statement, so the data is flushed before
  // ffprobe opens the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
  std::ostringstream sizes;
  for (uint32_t f = 0; f < c.frames; ++f) sizes << source().packets[f % source().packets.size()].size() << "\n";
  EXPECT_EQ(run("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 '" + path + "'"), sizes.str());
  char seconds[32];
  // ffprobe prints the duration with six decimals: 5 frames become 0.200000 and 60 become
  // 2.400000.
  snprintf(seconds, sizeof seconds, "%.6f\n", c.frames / 25.0);
  EXPECT_EQ(run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'"), seconds);
  // The MD5 sums cover decoded frames, so they are compared with the sums of the source clip,
  // again modulo its length.
  const std::vector<std::string> md5 = frameMd5(path);
  ASSERT_EQ(md5.size(), c.frames);
  for (uint32_t f = 0; f < c.frames; ++f) EXPECT_EQ(md5[f], source().md5[f % source().md5.size()]) << f;
  // mediainfo is optional. If the shell does not find it, these checks are passed over while the
  // rest of the test still counts.
  if (std::system("command -v mediainfo >/dev/null 2>&1") == 0) {
    const std::string info = run("mediainfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("MXF"), std::string::npos) << info;
    EXPECT_NE(info.find("ProRes"), std::string::npos) << info;
  }
  EXPECT_EQ(run("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 '" + path + "'"),
            "01:00:00:00\n");
  EXPECT_EQ(run("ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of csv=p=0 '" + path + "'"), "25/1\n");
  // ffprobe lists streams in file order, so the picture has to come first, followed by one line
  // per sound stream.
  std::string kinds = "video\n";
  for (uint32_t i = 0; i < c.sound; ++i) kinds += "audio\n";
  EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + path + "'"), kinds);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Clips, FileWriterTest,
    ::testing::Values(Case{"segmented", ULVOMXF_LAYOUT_SEGMENTED, 0, 5, 10},
                      Case{"segmented_sound", ULVOMXF_LAYOUT_SEGMENTED, 2, 5, 10},
                      Case{"segmented_partitions", ULVOMXF_LAYOUT_SEGMENTED, 1, 60, 1},
                      Case{"repeated", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0, 5, 10},
                      Case{"repeated_partitions_sound", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 2, 60, 1}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A clip without its end must not open with status 0, even leniently. The reader may still hand
// out a handle, and then looking up frame 0 has to fail instead of returning a span.
TEST(FileWriter, InterruptedRecordingIsReportedIncomplete) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  const Bytes out = writeClip(Case{"cut", ULVOMXF_LAYOUT_SEGMENTED, 1, 5, 10}, false);
  ASSERT_FALSE(out.empty());
  MemoryFile written;
  written.bytes = out;
  ulvomxf_callbacks_t cb = written.callbacks();
  ulvomxf_status_t status = 0;
  ulvomxf_file_t* back = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &status);
  EXPECT_NE(status, 0);
  if (back) {
    uint64_t o = 0;
    uint32_t l = 0;
    EXPECT_NE(ulvomxf_get_video_frame_span(back, 0, &o, &l), 0);
    ulvomxf_close(back);
  }
}

// The destructor body runs before the members are destroyed, so the sink is still alive if closing
// the file calls back into it.
struct Handle {
  DeferSink sink;
  ulvomxf_file_t* file = nullptr;
  ~Handle() { ulvomxf_close(file); }
};

// A handle for a short clip with one sound stream, started at 0.
void createHandle(Handle& h, uint32_t layout = ULVOMXF_LAYOUT_SEGMENTED) {
  uuidCounter() = 0;
  ulvomxf_builder_t* b = makeBuilder(h.sink, Case{"h", layout, 1, 0, 1});
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
  uint8_t umid[32];
  clipUmid(umid);
  ulvomxf_status_t st = -99;
  h.file = ulvomxf_file_create(b, umid, &st);
  ulvomxf_builder_destroy(b);
  ASSERT_EQ(st, 0);
  h.sink.file = h.file;
}

// Adds one frame and returns the library's status instead of asserting, so tests can provoke
// refusals. No picture or sound is copied in, as these tests look at the bookkeeping only. The
// default of 1920 samples is 48000 / 25.
ulvomxf_status_t addFrame(Handle& h, uint32_t samples = 1920) {
  const Bytes& p = source().packets[0];
  Bytes buffer(p.size() + 65536);
  ulvomxf_cp_structures_t cp{};
  cp.cp.data = buffer.data();
  cp.cp.size = static_cast<uint32_t>(buffer.size());
  cp.video_bytes = static_cast<uint32_t>(p.size());
  ulvomxf_status_t st = ulvomxf_add_cp_structures(h.file, &cp, samples);
  if (st) return st;
  ulvomxf_file_position_t at{};
  st = ulvomxf_add_frame(h.file, &cp, &at);
  // A refused frame never reaches the sink, so the stored bytes stay in step with the frames the
  // library has counted.
  if (!st) h.sink.put(static_cast<uint64_t>(at.offset), buffer.data(), cp.cp_length);
  return st;
}

TEST(FileWriter, BusyBuffersAreNeverReused) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Handle h;
  createHandle(h);
  ASSERT_NE(h.file, nullptr);
  // Set ahead of the start, so that buffers written by ulvomxf_start_clip also count as still in
  // flight.
  h.sink.defer = true;
  ASSERT_EQ(ulvomxf_start_clip(h.file, 0), 0);
  // The first index partition goes out through the scratch buffer; the second insertion needs it again:
  // refused with nothing counted, accepted once the write is reported done.
  int busyAt = -1;
  // Partitions last 1 second here, 25 frames, so 200 frames leave plenty of room for the second
  // insertion. The limit ends the loop if the library never reports busy, and the check after it
  // then fails.
  for (int i = 0; i < 200 && busyAt < 0; ++i) {
    const ulvomxf_status_t st = addFrame(h);
    if (st == ULVOMXF_ERR_BUFFER_BUSY) busyAt = i;
    else ASSERT_EQ(st, 0) << i;
  }
  ASSERT_GT(busyAt, 2);
  // Asking again without releasing anything must give the same refusal, which shows that the first
  // one changed nothing.
  EXPECT_EQ(addFrame(h), ULVOMXF_ERR_BUFFER_BUSY);
  h.sink.release();
  EXPECT_EQ(addFrame(h), 0);
  // The header rewrite waits for the header buffer that is still being written.
  h.sink.pending.clear();
  Handle other;
  createHandle(other);
  other.sink.defer = true;
  ASSERT_EQ(ulvomxf_start_clip(other.file, 0), 0);
  ASSERT_EQ(addFrame(other), 0);
  // Keeps the buffers from the start and the first frame apart from later ones. Clearing pending
  // leaves them unreported until the loop below names them.
  const std::vector<ulvomxf_media_buffer_t*> header = other.sink.pending;
  other.sink.pending.clear();
  uint64_t total = 0;
  ulvomxf_status_t st = ulvomxf_finalize_clip(other.file, &total);
  // Each pass reports the writes of the last attempt and the kept buffers, then tries again. Any
  // status other than busy ends the loop, so a real error reaches the check below.
  while (st == ULVOMXF_ERR_BUFFER_BUSY) {
    other.sink.release();
    for (auto* b : header) ulvomxf_notify_write_done(other.file, b);
    st = ulvomxf_finalize_clip(other.file, &total);
  }
  EXPECT_EQ(st, 0);
  EXPECT_EQ(total, other.sink.bytes.size());
  const Opened written(other.sink.bytes);
  ulvomxf_file_t* back = written.handle;
  ASSERT_NE(back, nullptr);
  uint64_t duration = 0;
  ulvomxf_get_clip_duration(back, &duration);
  EXPECT_EQ(duration, 1u);
}

TEST(FileWriter, ShortWriteFailsTheStart) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Handle h;
  createHandle(h);
  ASSERT_NE(h.file, nullptr);
  // With 0 the very first write is short, so the start fails on its first output.
  h.sink.cut = 0;
  EXPECT_EQ(ulvomxf_start_clip(h.file, 0), ULVOMXF_ERR_WRITE);
  uint64_t total = 0;
  EXPECT_EQ(ulvomxf_finalize_clip(h.file, &total), ULVOMXF_ERR_INVALID_DATA);  // not started
  h.sink.cut = -1;
  // A failed start leaves the handle unstarted, so a second try with working writes succeeds. Once
  // started, another start is refused.
  EXPECT_EQ(ulvomxf_start_clip(h.file, 0), 0);
  EXPECT_EQ(ulvomxf_start_clip(h.file, 0), ULVOMXF_ERR_INVALID_DATA);
}

TEST(FileWriter, SoundSamplesAreCheckedAgainstTheItem) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Handle h;
  createHandle(h);
  ASSERT_NE(h.file, nullptr);
  ASSERT_EQ(ulvomxf_start_clip(h.file, 0), 0);
  // 100000 samples would need 300000 bytes of sound. The normal frame that follows shows that the
  // refusal leaves the handle usable.
  EXPECT_EQ(addFrame(h, 100000), ULVOMXF_ERR_NO_SPACE);
  EXPECT_EQ(addFrame(h, 1920), 0);
  // A content-package buffer too small for the package is refused.
  Bytes small(64);
  ulvomxf_cp_structures_t cp{};
  cp.cp.data = small.data();
  cp.cp.size = static_cast<uint32_t>(small.size());
  cp.video_bytes = 1000;
  EXPECT_EQ(ulvomxf_add_cp_structures(h.file, &cp, 1920), ULVOMXF_ERR_NO_SPACE);
}

// Reserve callback that grants what is asked until told to shrink.
struct Reserver {
  static int64_t grant;
  static int64_t reserve(int64_t wanted, void*) { return grant < 0 ? wanted : grant; }
};
int64_t Reserver::grant = -1;

TEST(FileWriter, ShrinkingReservationStopsTheFrames) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Handle h;
  uuidCounter() = 0;
  ulvomxf_builder_t* b = makeBuilder(h.sink, Case{"r", ULVOMXF_LAYOUT_SEGMENTED, 1, 0, 10});
  ASSERT_NE(b, nullptr);
  ulvomxf_callbacks_t cb{};
  cb.write = &DeferSink::write;
  cb.generate_uuid = &uuid;
  cb.reserve = &Reserver::reserve;
  cb.user = &h.sink;
  cb.min_io = 1;
  // Replaces the callbacks from makeBuilder with a set that has a reserve function, while the
  // builder can still be changed.
  ASSERT_EQ(ulvomxfb_callbacks(b, &cb), 0);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
  uint8_t umid[32];
  clipUmid(umid);
  ulvomxf_status_t st = -99;
  h.file = ulvomxf_file_create(b, umid, &st);
  ulvomxf_builder_destroy(b);
  ASSERT_NE(h.file, nullptr);
  h.sink.file = h.file;
  Reserver::grant = -1;
  ASSERT_EQ(ulvomxf_start_clip(h.file, 0), 0);
  // Frames until the first reservation is used up, then a grant below the previous one.
  Reserver::grant = 1;
  ulvomxf_status_t last = 0;
  for (int i = 0; i < 400 && last == 0; ++i) last = addFrame(h);
  EXPECT_EQ(last, ULVOMXF_ERR_NO_SPACE);
  Reserver::grant = -1;
  // The refusal does not stick: as soon as the reservation is granted in full, the next frame goes
  // through.
  EXPECT_EQ(addFrame(h), 0);
}

TEST(FileWriter, AudioOffsetMatchesTheStructures) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Handle h;
  createHandle(h);
  ASSERT_NE(h.file, nullptr);
  ASSERT_EQ(ulvomxf_start_clip(h.file, 0), 0);
  // The sizes run from a single byte to well beyond 4096, so the prediction is checked with very
  // different amounts of padding after the picture.
  for (uint32_t bytes : {1u, 1000u, 4000u, 100000u}) {
    Bytes buffer(bytes + 65536);
    ulvomxf_cp_structures_t cp{};
    cp.cp.data = buffer.data();
    cp.cp.size = static_cast<uint32_t>(buffer.size());
    cp.video_bytes = bytes;
    ASSERT_EQ(ulvomxf_frame_audio_offset(h.file, &cp), 0);
    // Copied out because the next call works on the same structure, and comparing the field with
    // itself would prove nothing.
    const uint32_t predicted = cp.audio_start;
    ASSERT_EQ(ulvomxf_add_cp_structures(h.file, &cp, 1920), 0);
    EXPECT_EQ(cp.audio_start, predicted) << bytes;
  }
}

TEST(FileWriter, BuilderSoundHeadersMatchTheContentPackage) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Handle h;
  uuidCounter() = 0;
  ulvomxf_builder_t* b = makeBuilder(h.sink, Case{"a", ULVOMXF_LAYOUT_SEGMENTED, 2, 0, 10});
  ASSERT_NE(b, nullptr);
  uint8_t header[2][20], trailer[2][20];
  uint8_t small[19];
  // A header takes 20 bytes, so a buffer of 19 is one byte too small. With two streams the valid
  // indexes are 0 and 1, which makes 2 out of range.
  EXPECT_EQ(ulvomxfb_get_audio_header(b, small, sizeof small, 0, 0), ULVOMXF_ERR_NO_SPACE);
  EXPECT_EQ(ulvomxfb_get_audio_header(b, header[0], 20, 2, 0), ULVOMXF_ERR_OUT_OF_RANGE);
  for (uint32_t i = 0; i < 2; ++i) {
    ASSERT_EQ(ulvomxfb_get_audio_header(b, header[i], 20, i, 0), 0);
    ASSERT_EQ(ulvomxfb_get_audio_trailer(b, trailer[i], 20, i, 0), 0);
  }
  uint8_t umid[32];
  clipUmid(umid);
  ulvomxf_status_t st = -99;
  // The configuration trigger is not called here, and creating the file must still return a
  // handle.
  h.file = ulvomxf_file_create(b, umid, &st);
  ulvomxf_builder_destroy(b);
  ASSERT_NE(h.file, nullptr);
  h.sink.file = h.file;
  ASSERT_EQ(ulvomxf_start_clip(h.file, 0), 0);
  Bytes buffer(70000);
  ulvomxf_cp_structures_t cp{};
  cp.cp.data = buffer.data();
  cp.cp.size = static_cast<uint32_t>(buffer.size());
  cp.video_bytes = 3000;
  ASSERT_EQ(ulvomxf_add_cp_structures(h.file, &cp, 1920), 0);
  ulvomxf_cp_sizes_t z{};
  ASSERT_EQ(ulvomxf_cp_sizes(h.file, &z), 0);
  for (uint32_t i = 0; i < 2; ++i) {
    // Within an item the header sits at 0, the sound at 20 and the trailer at 20 + 1920 * 3 =
    // 5780. Both ends have to match what the builder handed out before the file existed.
    const uint8_t* item = cp.audio.data + i * z.audio_item_size;
    EXPECT_EQ(memcmp(item, header[i], 20), 0) << i;
    EXPECT_EQ(memcmp(item + 20 + 1920 * 3, trailer[i], 20), 0) << i;
  }
}

struct BuilderCase {
  const char* name;
  uint32_t streams, hw;
  ulvomxf_status_t expected;
};

class BuilderStreams : public ::testing::TestWithParam<BuilderCase> {};

// The stream count may not exceed the hardware count, and neither may exceed 8. 4 of 2 is invalid
// data, 2 of 4 is accepted, and a 9 in either place is out of range.
TEST_P(BuilderStreams, CountsAreChecked) {
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ulvomxfb_number_of_audio_streams_set(b, GetParam().streams, GetParam().hw), GetParam().expected);
  ulvomxf_builder_destroy(b);
}

INSTANTIATE_TEST_SUITE_P(Builder, BuilderStreams,
                         ::testing::Values(BuilderCase{"more_than_hw", 4, 2, ULVOMXF_ERR_INVALID_DATA},
                                           BuilderCase{"fewer_than_hw", 2, 4, ULVOMXF_OK},
                                           BuilderCase{"eight", 8, 8, ULVOMXF_OK},
                                           BuilderCase{"nine", 9, 9, ULVOMXF_ERR_OUT_OF_RANGE},
                                           BuilderCase{"nine_hw", 2, 9, ULVOMXF_ERR_OUT_OF_RANGE}),
                         [](const ::testing::TestParamInfo<BuilderCase>& i) { return std::string(i.param.name); });

TEST(FileWriter, BuilderRules) {
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  ASSERT_NE(b, nullptr);
  const ulvomxf_alignments_t linear{512, 512, 0x02, 0, 1, 1};
  // With the layout set first, the alignments are refused. A fresh builder below takes the same
  // two settings in the opposite order.
  ASSERT_EQ(ulvomxfb_file_layout(b, ULVOMXF_LAYOUT_SINGLE_HEADER), 0);
  EXPECT_EQ(ulvomxfb_constraints_alignments_set(b, &linear), ULVOMXF_ERR_INVALID_DATA);
  ulvomxf_builder_destroy(b);
  b = ulvomxf_builder_create();
  ASSERT_EQ(ulvomxfb_constraints_alignments_set(b, &linear), 0);
  EXPECT_EQ(ulvomxfb_file_layout(b, ULVOMXF_LAYOUT_SINGLE_HEADER), 0);
  // An empty callback structure is refused as a bad parameter.
  ulvomxf_callbacks_t cb{};
  EXPECT_EQ(ulvomxfb_callbacks(b, &cb), ULVOMXF_ERR_BAD_PARAMETER);
  // Sound stream 1 without a descriptor fails the configuration.
  ASSERT_EQ(ulvomxfb_number_of_audio_streams_set(b, 2, 2), 0);
  ulvomxf_sound_essence_descriptor_t s{};
  // Two streams are declared, so index 2 is one past the last.
  EXPECT_EQ(ulvomxfb_aes3_sound_essence_descriptor_set(b, 2, &s), ULVOMXF_ERR_OUT_OF_RANGE);
  ASSERT_EQ(ulvomxfb_aes3_sound_essence_descriptor_set(b, 0, &s), 0);
  ulvomxf_identification_t id{};
  ulvomxfb_identification_set_set(b, &id);
  ulvomxf_picture_essence_descriptor pd{};
  ulvomxfb_picture_essence_descriptor_set(b, &pd);
  EXPECT_EQ(ulvomxfb_essence_configuration_done_trigger(b), ULVOMXF_ERR_NOT_INITIALIZED);
  uint8_t umid[32] = {};
  // Starts at 0, which would read as success, so the error checked below must have been stored by
  // the call. The null handle and the status have to agree.
  ulvomxf_status_t st = 0;
  EXPECT_EQ(ulvomxf_file_create(b, umid, &st), nullptr);
  EXPECT_EQ(st, ULVOMXF_ERR_NOT_INITIALIZED);
  ulvomxf_builder_destroy(b);
}

struct UmidCase {
  const char* name;
  int byte;
  bool accepted;
};

class UmidHeader : public ::testing::TestWithParam<UmidCase> {};

TEST_P(UmidHeader, SmptePrefixIsRequired) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  DeferSink sink;
  ulvomxf_builder_t* b = makeBuilder(sink, Case{"u", ULVOMXF_LAYOUT_SEGMENTED, 0, 0, 10});
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
  uint8_t umid[32];
  clipUmid(umid);
  // XOR with a nonzero value is certain to change the byte, whatever clipUmid put there. Bytes 7
  // and 11 may differ from the expected prefix, while bytes 2 and 12 may not.
  umid[GetParam().byte] ^= 0x55;
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* f = ulvomxf_file_create(b, umid, &st);
  EXPECT_EQ(f != nullptr, GetParam().accepted);
  EXPECT_EQ(st, GetParam().accepted ? ULVOMXF_OK : ULVOMXF_ERR_INVALID_DATA);
  ulvomxf_close(f);
  ulvomxf_builder_destroy(b);
}

INSTANTIATE_TEST_SUITE_P(Create, UmidHeader,
                         ::testing::Values(UmidCase{"byte7", 7, true}, UmidCase{"byte11", 11, true},
                                           UmidCase{"byte2", 2, false}, UmidCase{"byte12", 12, false}),
                         [](const ::testing::TestParamInfo<UmidCase>& i) { return std::string(i.param.name); });

}  // namespace
