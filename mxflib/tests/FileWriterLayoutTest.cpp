// Triads layout, pure linear write and the staged footer: partition sequences, the random index pack,
// write-unit alignment, chunked footers and asynchronous writes, read back by our reader and ffprobe.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ClipWriterHarness.h"
#include "FfprobeReport.h"

namespace {

using namespace harness;

// Writes the clip to a temporary file and compares what ffprobe reads with the source packets that
// went in. The process id in the file name keeps test processes running side by side from
// overwriting each other's file.
void expectFfprobe(const Bytes& out, const ClipCase& c) {
  const std::string path = ::testing::TempDir() + "layout_" + c.name + "_" + std::to_string(getpid()) + ".mxf";
  // The stream is a temporary that closes at the end of this statement, so the whole file is on
  // disk before ffprobe opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
  // One ffprobe run: packet sizes and MD5s, duration, timecode and stream kinds.
  const FfprobeReport probe = FfprobeReport::of(path, true);
  ASSERT_TRUE(probe.ok);
  std::ostringstream sizes;
  for (uint32_t f = 0; f < c.frames; ++f) sizes << packet(f).size() << "\n";
  EXPECT_EQ(probe.videoPacketSizes(), sizes.str());
  char seconds[32];
  // The clips run at 25 frames a second and ffprobe prints six decimals: 60 frames must read
  // "2.400000".
  snprintf(seconds, sizeof seconds, "%.6f", c.frames / 25.0);
  EXPECT_EQ(probe.duration, seconds);
  EXPECT_EQ(probe.timecode, "01:00:00:00");
  const std::vector<std::string> md5 = probe.videoMd5();
  // Stops here on a wrong count, because the loop below indexes md5 by frame number.
  ASSERT_EQ(md5.size(), c.frames);
  // Clips longer than the source repeat its packets: with 30 of them, frame 31 must have the MD5
  // of packet 1.
  for (uint32_t f = 0; f < c.frames; ++f) EXPECT_EQ(" " + md5[f], source().md5[f % source().md5.size()]) << f;  // framemd5 pads its columns
  // The expected order is the picture stream first and then the sound streams; two sound streams
  // give "video", "audio", "audio" on three lines.
  std::string kinds = "video\n";
  for (uint32_t i = 0; i < c.sound; ++i) kinds += "audio\n";
  EXPECT_EQ(probe.codecTypes(), kinds);
  // mediainfo is an optional second opinion; without it the ffprobe checks above still stand.
  if (writertest::haveMediainfo()) {
    const std::string info = run("mediainfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("MXF"), std::string::npos) << info;
    EXPECT_NE(info.find("ProRes"), std::string::npos) << info;
  }
  std::remove(path.c_str());
}

// ffmpeg does not know the raw pictures; it still reads the structure: duration and sound packets.
void expectFfprobeRaw(const Bytes& out, const ClipCase& c) {
  const std::string path = ::testing::TempDir() + "layout_" + c.name + "_" + std::to_string(getpid()) + ".mxf";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
  // Leaves out the packet list, asks for packet counts instead, and silences ffprobe's errors,
  // since it has no decoder for these pictures.
  const FfprobeReport probe = FfprobeReport::of(path, false, false, true, true);
  ASSERT_TRUE(probe.ok);
  char seconds[32];
  snprintf(seconds, sizeof seconds, "%.6f", c.frames / 25.0);
  EXPECT_EQ(probe.duration, seconds);
  std::string packets, counted;
  // A sound stream has one packet per frame, so 50 frames with two sound streams must count as
  // "50" twice.
  for (uint32_t i = 0; i < c.sound; ++i) packets += std::to_string(c.frames) + "\n";
  // Only the audio streams are compared, so it does not matter what ffprobe makes of the picture
  // stream.
  for (const FfprobeReport::Stream& s : probe.streams)
    if (s.codecType == "audio") counted += std::to_string(s.readPackets) + "\n";
  EXPECT_EQ(counted, packets);
  std::remove(path.c_str());
}

class FileWriterLayout : public ::testing::TestWithParam<ClipCase> {};

// Writes the clip, checks what the sink saw during the writing, then reads the result back three
// ways: by its partitions, through the library's reader and through ffprobe. The sink's checks
// catch faults that leave no trace in the finished bytes, such as a buffer reused while its write
// was pending.
TEST_P(FileWriterLayout, PartitionsFooterAndEssenceReadBack) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
  // An incomplete source would make the later checks meaningless, since they take frame numbers
  // modulo its length.
  ASSERT_EQ(source().packets.size(), 30u);
  const ClipCase& c = GetParam();
  const Clip clip = writeClip(c);
  ASSERT_FALSE(clip.bytes.empty());
  // The same case must give the same bytes twice; a value taken from the clock or from
  // uninitialised memory would show up here.
  EXPECT_EQ(writeClip(c).bytes, clip.bytes) << "two runs write different bytes";
  EXPECT_FALSE(clip.misaligned) << "a write off the write unit " << c.minIo;
  EXPECT_FALSE(clip.reused) << "a buffer handed out again while being written";
  // The space reserved may be an estimate while the clip grows, but the last reservation must
  // equal the final length.
  EXPECT_EQ(clip.lastReserve, static_cast<int64_t>(clip.total)) << "the last reservation is the exact length";
  expectPartitions(clip.bytes, c);
  expectReadsBack(clip.bytes, c.frames, c.sound, c.raw);
  // Raw pictures have no packets that ffprobe could compare with the source, so they get the check
  // of structure and sound only.
  if (c.raw)
    expectFfprobeRaw(clip.bytes, c);
  else
    expectFfprobe(clip.bytes, c);
}

// After the layout and flags come the number of sound streams and the number of frames, so
// "triads_segments_sound" has 2 sound streams and 60 frames. The name becomes part of the test's
// name, which gtest requires to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Clips, FileWriterLayout,
    ::testing::Values(ClipCase{"triads_single_segment", ULVOMXF_LAYOUT_TRIADS, 0, 0, 5, 10},
                      ClipCase{"triads_segments_sound", ULVOMXF_LAYOUT_TRIADS, 0, 2, 60, 1},
                      ClipCase{"triads_exact_segments", ULVOMXF_LAYOUT_TRIADS, 0, 1, 48, 1},
                      ClipCase{"triads_min_io_4096", ULVOMXF_LAYOUT_TRIADS, 0, 1, 30, 1, 4096},
                      ClipCase{"triads_chunked_footer", ULVOMXF_LAYOUT_TRIADS, 0, 1, 60, 1, 512, 1024},
                      ClipCase{"triads_late_writes", ULVOMXF_LAYOUT_TRIADS, 0, 2, 60, 1, 1, 0, true},
                      ClipCase{"triads_late_chunked", ULVOMXF_LAYOUT_TRIADS, 0, 1, 60, 1, 4096, 8192, true},
                      ClipCase{"linear_segmented", ULVOMXF_LAYOUT_SEGMENTED, 0x02, 1, 60, 1},
                      ClipCase{"linear_repeated", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0x02, 0, 60, 1},
                      ClipCase{"linear_repeated_single", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0x02, 1, 5, 10},
                      ClipCase{"linear_late_writes", ULVOMXF_LAYOUT_SEGMENTED, 0x02, 1, 30, 1, 512, 0, true},
                      ClipCase{"repeated_min_io_512_chunked", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0, 2, 60, 1, 512, 2048},
                      ClipCase{"segmented_late_writes", ULVOMXF_LAYOUT_SEGMENTED, 0, 1, 60, 1, 1, 0, true},
                      // Partitions shorter than the reader's first search window.
                      ClipCase{"segmented_small_partitions", ULVOMXF_LAYOUT_SEGMENTED, 0, 0, 60, 1, 1, 0, false, 512},
                      ClipCase{"triads_small_partitions", ULVOMXF_LAYOUT_TRIADS, 0, 0, 60, 1, 1, 0, false, 512},
                      ClipCase{"linear_small_partitions", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0x02, 0, 60, 1, 512, 0, false, 512},
                      // Constant-size pictures: a partition with the CBE index segment in every triad.
                      ClipCase{"triads_cbe", ULVOMXF_LAYOUT_TRIADS, 0, 0, 60, 1, 1, 0, false, 4096, true},
                      ClipCase{"triads_cbe_sound_late", ULVOMXF_LAYOUT_TRIADS, 0, 2, 50, 1, 512, 2048, true, 4096, true},
                      ClipCase{"triads_cbe_single_segment", ULVOMXF_LAYOUT_TRIADS, 0, 1, 5, 10, 1, 0, false, 4096, true},
                      ClipCase{"linear_single_body_cbe", ULVOMXF_LAYOUT_SINGLE_BODY, 0x02, 1, 30, 1, 1, 0, false, 4096, true},
                      ClipCase{"segmented_distinguished", ULVOMXF_LAYOUT_SEGMENTED, 0, 1, 30, 1, 1, 0, false, 4096, false, 0, true},
                      ClipCase{"triads_distinguished", ULVOMXF_LAYOUT_TRIADS, 0, 1, 30, 1, 1, 0, false, 4096, false, 0, true},
                      ClipCase{"linear_distinguished", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0x02, 0, 30, 1, 1, 0, false, 4096,
                               true, 0, true},
                      ClipCase{"linear_repeated_cbe", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0x02, 2, 50, 1, 512, 1024, true, 4096,
                           true}),
    [](const ::testing::TestParamInfo<ClipCase>& i) { return std::string(i.param.name); });

struct EmptyCase {
  const char* name;
  uint32_t layout, flags;
  bool raw = false;
};

// Clips that are started and finalised without a single frame, in several layouts.
class EmptyClip : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyClip, FinalisesWithAnEmptyIndex) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  const EmptyCase& e = GetParam();
  // One sound stream and zero frames; the remaining values are ordinary ones, so the missing
  // frames are the only special condition.
  const ClipCase c{e.name, e.layout, e.flags, 1, 0, 1, 1, 0, false, 4096, e.raw};
  const Clip clip = writeClip(c);
  ASSERT_FALSE(clip.bytes.empty());
  // With no frames there is nothing to read back or to give ffprobe, so the partition structure is
  // the whole check.
  expectPartitions(clip.bytes, c);
}

INSTANTIATE_TEST_SUITE_P(Layouts, EmptyClip,
                         ::testing::Values(EmptyCase{"segmented", ULVOMXF_LAYOUT_SEGMENTED, 0},
                                           EmptyCase{"repeated", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0},
                                           EmptyCase{"linear", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0x02},
                                           EmptyCase{"triads", ULVOMXF_LAYOUT_TRIADS, 0},
                                           EmptyCase{"triads_cbe", ULVOMXF_LAYOUT_TRIADS, 0, true}),
                         [](const ::testing::TestParamInfo<EmptyCase>& i) { return std::string(i.param.name); });

// The parameter chooses the picture kind: true for constant-size raw pictures, false for
// variable-size ones.
class FirstTriad : public ::testing::TestWithParam<bool> {};

TEST_P(FirstTriad, WaitsForTheHeaderWrite) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  const bool raw = GetParam();
  const ClipCase clipCase{"busy", ULVOMXF_LAYOUT_TRIADS, 0, 1, 30, 1, 1, 0, false, 4096, raw};
  Writer w;
  ASSERT_EQ(w.create(clipCase), 0);
  // Deferring begins before the clip starts, so the header write made by the start stays pending
  // until release().
  w.sink.defer = true;
  // The start time code is counted in frames: 25 * 3600 = 90000 frames is one hour at 25 frames a
  // second.
  ASSERT_EQ(ulvomxf_start_clip(w.file, 25 * 3600), 0);
  // A full segment of frames is accepted while the header write is pending; the frame after it is
  // the first that has to wait.
  for (uint32_t n = 0; n < kSegment; ++n) ASSERT_EQ(w.addFrame(false), 0) << n;
  // The header buffer is still being written from the clip start: nothing is written or counted.
  const size_t writes = w.sink.writes;
  EXPECT_EQ(w.addFrame(false), ULVOMXF_ERR_BUFFER_BUSY);
  // Asked twice on purpose: a refused frame must change nothing, so the second refusal has to be
  // the same as the first.
  EXPECT_EQ(w.addFrame(false), ULVOMXF_ERR_BUFFER_BUSY);
  EXPECT_EQ(w.sink.writes, writes);
  EXPECT_EQ(w.frames, kSegment);
  w.sink.release();
  // With the pending write completed, the frame that was refused goes in, and the clip continues
  // as if there had been no wait.
  EXPECT_EQ(w.addFrame(false), 0);
  while (w.frames < 30) ASSERT_EQ(w.addFrame(), 0);
  uint64_t total = 0;
  ASSERT_EQ(w.finalize(&total), 0);
  // Cuts the sink's memory to the length finalisation reported, so the checks below see exactly
  // the finished file.
  w.sink.bytes.resize(total);
  EXPECT_FALSE(w.sink.reused);
  expectPartitions(w.sink.bytes, clipCase);
  expectReadsBack(w.sink.bytes, 30, 1, raw);
}

INSTANTIATE_TEST_SUITE_P(Pictures, FirstTriad, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "constant" : "variable"); });

TEST(FileWriterLayout, RetriedFrameCompletesTheTriad) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Writer w;
  // The case says 0 frames because the frames are added by hand; the check at the end gets a case
  // with the real count of 30.
  ASSERT_EQ(w.create(ClipCase{"retry", ULVOMXF_LAYOUT_TRIADS, 0, 1, 0, 1}), 0);
  ASSERT_EQ(w.start(), 0);
  for (uint32_t n = 0; n < kSegment; ++n) ASSERT_EQ(w.addFrame(), 0) << n;
  // The index partition goes out, the triad's write fails: the retried frame writes the triad only.
  w.sink.cut = 1;
  // The frame that follows a full segment makes two writes. The sink lets the first through and
  // fails the second.
  EXPECT_EQ(w.addFrame(), ULVOMXF_ERR_WRITE);
  // Takes the failure away again, so the retry meets a working sink.
  w.sink.cut = -1;
  const size_t writes = w.sink.writes;
  ASSERT_EQ(w.addFrame(), 0);
  // Exactly one more write: a second index partition here would mean the retry had repeated work
  // that had already reached the file.
  EXPECT_EQ(w.sink.writes, writes + 1);
  while (w.frames < 30) ASSERT_EQ(w.addFrame(), 0);
  uint64_t total = 0;
  ASSERT_EQ(w.finalize(&total), 0);
  w.sink.bytes.resize(total);
  expectPartitions(w.sink.bytes, ClipCase{"retry", ULVOMXF_LAYOUT_TRIADS, 0, 1, 30, 1});
  expectReadsBack(w.sink.bytes, 30, 1);
}

TEST(FileWriterLayout, FooterWaitsForTheClosingTriad) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Writer w;
  ASSERT_EQ(w.create(ClipCase{"close", ULVOMXF_LAYOUT_TRIADS, 0, 1, 0, 1}), 0);
  ASSERT_EQ(w.start(), 0);
  for (uint32_t n = 0; n < 5; ++n) ASSERT_EQ(w.addFrame(), 0) << n;
  // Turned on only now, so the writes of the start and of the five frames are complete and just
  // those of the finalisation stay pending.
  w.sink.defer = true;
  uint64_t total = 0;
  // Closing index partition and closing triad go out; the footer's header metadata is not built over
  // the triad while its write is pending.
  ASSERT_EQ(ulvomxf_finalize_clip(w.file, &total), ULVOMXF_ERR_BUFFER_BUSY);
  // The two pending writes are the closing index partition and the closing triad.
  EXPECT_EQ(w.sink.pending.size(), 2u);
  const size_t writes = w.sink.writes;
  EXPECT_EQ(ulvomxf_finalize_clip(w.file, &total), ULVOMXF_ERR_BUFFER_BUSY);
  // Calling again while the writes are pending must not write those two parts a second time.
  EXPECT_EQ(w.sink.writes, writes);
  EXPECT_EQ(w.addFrame(false), ULVOMXF_ERR_INVALID_DATA) << "no frames once finalisation started";
  w.sink.release();
  ASSERT_EQ(ulvomxf_finalize_clip(w.file, &total), 0);
  // The footer's own writes were deferred too, although finalisation returned 0; they have to
  // complete before the bytes are looked at.
  w.sink.release();
  w.sink.bytes.resize(total);
  EXPECT_FALSE(w.sink.reused);
  expectPartitions(w.sink.bytes, ClipCase{"close", ULVOMXF_LAYOUT_TRIADS, 0, 1, 5, 1});
  expectReadsBack(w.sink.bytes, 5, 1);
}

TEST(FileWriterLayout, FooterBufferFailureIsRetried) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Writer w;
  // The write unit is 512 bytes and the buffer limit 100, so the limit cannot hold even one unit.
  ASSERT_EQ(w.create(ClipCase{"alloc", ULVOMXF_LAYOUT_TRIADS, 0, 1, 0, 1, 512, 100}), 0);
  ASSERT_EQ(w.start(), 0);
  for (uint32_t n = 0; n < 30; ++n) ASSERT_EQ(w.addFrame(), 0) << n;
  uint64_t total = 0;
  // A buffer below one write unit cannot take a chunk.
  EXPECT_EQ(ulvomxf_finalize_clip(w.file, &total), ULVOMXF_ERR_ALLOCATION);
  // 1536 bytes hold three write units of 512, enough for a chunk. The next finalisation must carry
  // on from the failed one and still give a complete file.
  allocCap() = 1536;
  ASSERT_EQ(w.finalize(&total), 0);
  w.sink.bytes.resize(total);
  EXPECT_FALSE(w.sink.misaligned);
  expectPartitions(w.sink.bytes, ClipCase{"alloc", ULVOMXF_LAYOUT_TRIADS, 0, 1, 30, 1});
  expectReadsBack(w.sink.bytes, 30, 1);
}

}  // namespace

namespace {

// A footer chunk that the write callback takes short fails the finalisation; the next call writes the
// footer again from the first byte not yet written.
TEST(FileWriterLayout, FailedFooterChunkIsWrittenAgain) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  // The write that fails moves from early to later in the finalisation, so the retry has to resume
  // from different places. A new writer is made for each position, as the failure is part of a
  // writer's state.
  for (int64_t failing : {1, 3, 6}) {
    Writer w;
    // With a write unit of 512 and a limit of 1024, a chunk holds at most two units, so the footer
    // takes several writes.
    ASSERT_EQ(w.create(ClipCase{"short", ULVOMXF_LAYOUT_TRIADS, 0, 1, 0, 1, 512, 1024}), 0);
    ASSERT_EQ(w.start(), 0);
    for (uint32_t n = 0; n < 30; ++n) ASSERT_EQ(w.addFrame(), 0) << n;
    w.sink.cut = failing;
    uint64_t total = 0;
    EXPECT_EQ(ulvomxf_finalize_clip(w.file, &total), ULVOMXF_ERR_WRITE) << failing;
    w.sink.cut = -1;
    ASSERT_EQ(w.finalize(&total), 0) << failing;
    w.sink.bytes.resize(total);
    // Resuming after a short write must still begin on a write unit.
    EXPECT_FALSE(w.sink.misaligned);
    expectPartitions(w.sink.bytes, ClipCase{"short", ULVOMXF_LAYOUT_TRIADS, 0, 1, 30, 1});
    expectReadsBack(w.sink.bytes, 30, 1);
  }
}

}  // namespace
