// Triads layout, pure linear write and the staged footer: partition sequences, the random index pack,
// write-unit alignment, chunked footers and asynchronous writes, read back by our reader and ffprobe.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ClipWriterHarness.h"

namespace {

using namespace harness;

constexpr uint32_t kSegment = 24;  // frames per partition at 25/1 and one second

// Checks the partitions the random index pack lists against the layout.
void expectPartitions(const Bytes& out, const Spec& c) {
  const std::vector<RipEntry> rip = readRip(out);
  ASSERT_GE(rip.size(), 3u);
  EXPECT_EQ(rip.front().sid, 0u);
  EXPECT_EQ(rip.front().offset, 0u);
  const bool linear = (c.flags & 0x02) || c.layout == ULVOMXF_LAYOUT_TRIADS;
  Pack header, footer;
  ASSERT_TRUE(readPack(out, 0, &header));
  ASSERT_TRUE(readPack(out, rip.back().offset, &footer));
  EXPECT_EQ(header.kind, 2);
  EXPECT_EQ(header.status, linear ? 1 : 4) << "linear files leave the header partition open";
  EXPECT_EQ(header.footer, linear ? 0 : rip.back().offset);
  EXPECT_EQ(footer.kind, 4);
  EXPECT_EQ(footer.status, 4);
  EXPECT_EQ(footer.thisPartition, rip.back().offset);
  EXPECT_EQ(footer.footer, rip.back().offset);
  EXPECT_EQ(footer.bodySid, 0u);
  EXPECT_EQ(footer.headerBytes != 0, linear) << "the footer repeats the header metadata of linear files";
  EXPECT_EQ(footer.previous, rip[rip.size() - 2].offset);
  std::vector<Pack> body;
  for (size_t i = 1; i + 1 < rip.size(); ++i) {
    Pack p;
    ASSERT_TRUE(readPack(out, rip[i].offset, &p)) << i;
    EXPECT_EQ(p.kind, 3) << i;
    EXPECT_EQ(p.status, 4) << i;
    EXPECT_EQ(p.thisPartition, rip[i].offset) << i;
    EXPECT_EQ(p.previous, rip[i - 1].offset) << i;
    EXPECT_EQ(p.bodySid, rip[i].sid) << i;
    body.push_back(p);
  }
  const uint64_t segments = (c.frames + kSegment - 1) / kSegment;
  if (c.layout == ULVOMXF_LAYOUT_TRIADS) {
    // Essence partition, then per further segment index / header repetition / essence; at the end the
    // last index partition and the closing header repetition. Constant sizes: index partition and
    // essence partition, then per further segment header repetition / index / essence; at the end the
    // closing header repetition.
    const size_t expected = c.raw ? 3 * std::max<uint64_t>(segments, 1) : c.frames ? 1 + 3 * (segments - 1) + 2 : 2;
    ASSERT_EQ(body.size(), expected);
    for (size_t i = 0; i < body.size(); ++i) {
      static const size_t kConstant[3] = {1, 0, 2};
      const size_t phase = c.raw ? kConstant[i % 3] : c.frames == 0 && i == 1 ? 2 : i % 3;
      const char* what = phase == 0 ? "essence" : phase == 1 ? "index" : "header";
      EXPECT_EQ(body[i].bodySid, phase == 0 ? 1u : 0u) << i << " " << what;
      EXPECT_EQ(body[i].indexBytes != 0, phase == 1) << i << " " << what;
      EXPECT_EQ(body[i].headerBytes != 0, phase == 2) << i << " " << what;
      if (phase != 0) {
        EXPECT_EQ(body[i].bodyOffset, 0u) << i << " " << what;
      }
    }
    EXPECT_NE(footer.indexBytes, 0u);
  } else {
    for (const Pack& p : body) EXPECT_EQ(p.headerBytes, 0u);
    EXPECT_EQ(body.front().bodySid, 1u);
  }
  if (c.layout == ULVOMXF_LAYOUT_TRIADS || c.layout == ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED) {
    // The footer holds the index of every segment.
    const uint64_t from = rip.back().offset + 20;
    const std::vector<uint64_t> durations = indexDurations(out, from, out.size());
    ASSERT_EQ(durations.size(), c.raw ? 1 : std::max<uint64_t>(segments, 1));
    uint64_t sum = 0;
    for (uint64_t d : durations) sum += d;
    EXPECT_EQ(sum, c.frames);
    EXPECT_EQ(footer.indexSid, 2u);
  }
}

void expectFfprobe(const Bytes& out, const Spec& c) {
  const std::string path = ::testing::TempDir() + "layout_" + c.name + "_" + std::to_string(getpid()) + ".mxf";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
  std::ostringstream sizes;
  for (uint32_t f = 0; f < c.frames; ++f) sizes << packet(f).size() << "\n";
  EXPECT_EQ(run("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 '" + path + "'"), sizes.str());
  char seconds[32];
  snprintf(seconds, sizeof seconds, "%.6f\n", c.frames / 25.0);
  EXPECT_EQ(run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'"), seconds);
  EXPECT_EQ(run("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 '" + path + "'"), "01:00:00:00\n");
  const std::vector<std::string> md5 = frameMd5(path);
  ASSERT_EQ(md5.size(), c.frames);
  for (uint32_t f = 0; f < c.frames; ++f) EXPECT_EQ(md5[f], source().md5[f % source().md5.size()]) << f;
  std::string kinds = "video\n";
  for (uint32_t i = 0; i < c.sound; ++i) kinds += "audio\n";
  EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + path + "'"), kinds);
  if (std::system("command -v mediainfo >/dev/null 2>&1") == 0) {
    const std::string info = run("mediainfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("MXF"), std::string::npos) << info;
    EXPECT_NE(info.find("ProRes"), std::string::npos) << info;
  }
  std::remove(path.c_str());
}

// ffmpeg does not know the raw pictures; it still reads the structure: duration and sound packets.
void expectFfprobeRaw(const Bytes& out, const Spec& c) {
  const std::string path = ::testing::TempDir() + "layout_" + c.name + "_" + std::to_string(getpid()) + ".mxf";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
  char seconds[32];
  snprintf(seconds, sizeof seconds, "%.6f\n", c.frames / 25.0);
  EXPECT_EQ(run("ffprobe -v quiet -show_entries format=duration -of csv=p=0 '" + path + "'"), seconds);
  std::string packets;
  for (uint32_t i = 0; i < c.sound; ++i) packets += std::to_string(c.frames) + "\n";
  EXPECT_EQ(run("ffprobe -v quiet -count_packets -select_streams a -show_entries stream=nb_read_packets -of csv=p=0 '" +
                path + "'"),
            packets);
  std::remove(path.c_str());
}

class FileWriterLayout : public ::testing::TestWithParam<Spec> {};

TEST_P(FileWriterLayout, PartitionsFooterAndEssenceReadBack) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
  ASSERT_EQ(source().packets.size(), 30u);
  const Spec& c = GetParam();
  const Clip clip = writeClip(c);
  ASSERT_FALSE(clip.bytes.empty());
  EXPECT_EQ(writeClip(c).bytes, clip.bytes) << "two runs write different bytes";
  EXPECT_FALSE(clip.misaligned) << "a write off the write unit " << c.minIo;
  EXPECT_FALSE(clip.reused) << "a buffer handed out again while being written";
  EXPECT_EQ(clip.lastReserve, static_cast<int64_t>(clip.total)) << "the last reservation is the exact length";
  expectPartitions(clip.bytes, c);
  expectReadsBack(clip.bytes, c.frames, c.sound, c.raw);
  if (c.raw)
    expectFfprobeRaw(clip.bytes, c);
  else
    expectFfprobe(clip.bytes, c);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, FileWriterLayout,
    ::testing::Values(Spec{"triads_single_segment", ULVOMXF_LAYOUT_TRIADS, 0, 0, 5, 10},
                      Spec{"triads_segments_sound", ULVOMXF_LAYOUT_TRIADS, 0, 2, 60, 1},
                      Spec{"triads_exact_segments", ULVOMXF_LAYOUT_TRIADS, 0, 1, 48, 1},
                      Spec{"triads_min_io_4096", ULVOMXF_LAYOUT_TRIADS, 0, 1, 30, 1, 4096},
                      Spec{"triads_chunked_footer", ULVOMXF_LAYOUT_TRIADS, 0, 1, 60, 1, 512, 1024},
                      Spec{"triads_late_writes", ULVOMXF_LAYOUT_TRIADS, 0, 2, 60, 1, 1, 0, true},
                      Spec{"triads_late_chunked", ULVOMXF_LAYOUT_TRIADS, 0, 1, 60, 1, 4096, 8192, true},
                      Spec{"linear_segmented", ULVOMXF_LAYOUT_SEGMENTED, 0x02, 1, 60, 1},
                      Spec{"linear_repeated", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0x02, 0, 60, 1},
                      Spec{"linear_repeated_single", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0x02, 1, 5, 10},
                      Spec{"linear_late_writes", ULVOMXF_LAYOUT_SEGMENTED, 0x02, 1, 30, 1, 512, 0, true},
                      Spec{"repeated_min_io_512_chunked", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0, 2, 60, 1, 512, 2048},
                      Spec{"segmented_late_writes", ULVOMXF_LAYOUT_SEGMENTED, 0, 1, 60, 1, 1, 0, true},
                      // Partitions shorter than the reader's first search window.
                      Spec{"segmented_small_partitions", ULVOMXF_LAYOUT_SEGMENTED, 0, 0, 60, 1, 1, 0, false, 512},
                      Spec{"triads_small_partitions", ULVOMXF_LAYOUT_TRIADS, 0, 0, 60, 1, 1, 0, false, 512},
                      Spec{"linear_small_partitions", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0x02, 0, 60, 1, 512, 0, false, 512},
                      // Constant-size pictures: a partition with the CBE index segment in every triad.
                      Spec{"triads_cbe", ULVOMXF_LAYOUT_TRIADS, 0, 0, 60, 1, 1, 0, false, 4096, true},
                      Spec{"triads_cbe_sound_late", ULVOMXF_LAYOUT_TRIADS, 0, 2, 50, 1, 512, 2048, true, 4096, true},
                      Spec{"triads_cbe_single_segment", ULVOMXF_LAYOUT_TRIADS, 0, 1, 5, 10, 1, 0, false, 4096, true},
                      Spec{"linear_single_body_cbe", ULVOMXF_LAYOUT_SINGLE_BODY, 0x02, 1, 30, 1, 1, 0, false, 4096, true},
                      Spec{"linear_repeated_cbe", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0x02, 2, 50, 1, 512, 1024, true, 4096,
                           true}),
    [](const ::testing::TestParamInfo<Spec>& i) { return std::string(i.param.name); });

struct EmptyCase {
  const char* name;
  uint32_t layout, flags;
  bool raw = false;
};

class EmptyClip : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyClip, FinalisesWithAnEmptyIndex) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  const EmptyCase& e = GetParam();
  const Spec c{e.name, e.layout, e.flags, 1, 0, 1, 1, 0, false, 4096, e.raw};
  const Clip clip = writeClip(c);
  ASSERT_FALSE(clip.bytes.empty());
  expectPartitions(clip.bytes, c);
}

INSTANTIATE_TEST_SUITE_P(Layouts, EmptyClip,
                         ::testing::Values(EmptyCase{"segmented", ULVOMXF_LAYOUT_SEGMENTED, 0},
                                           EmptyCase{"repeated", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0},
                                           EmptyCase{"linear", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0x02},
                                           EmptyCase{"triads", ULVOMXF_LAYOUT_TRIADS, 0},
                                           EmptyCase{"triads_cbe", ULVOMXF_LAYOUT_TRIADS, 0, true}),
                         [](const ::testing::TestParamInfo<EmptyCase>& i) { return std::string(i.param.name); });

TEST(FileWriterLayout, FirstTriadWaitsForTheHeaderWrite) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Writer w;
  ASSERT_EQ(w.create(Spec{"busy", ULVOMXF_LAYOUT_TRIADS, 0, 1, 0, 1}), 0);
  w.sink.defer = true;
  ASSERT_EQ(ulvomxf_start_clip(w.file, 25 * 3600), 0);
  for (uint32_t n = 0; n < kSegment; ++n) ASSERT_EQ(w.addFrame(false), 0) << n;
  // The header buffer is still being written from the clip start: nothing is written or counted.
  const size_t writes = w.sink.writes;
  EXPECT_EQ(w.addFrame(false), ULVOMXF_ERR_BUFFER_BUSY);
  EXPECT_EQ(w.addFrame(false), ULVOMXF_ERR_BUFFER_BUSY);
  EXPECT_EQ(w.sink.writes, writes);
  EXPECT_EQ(w.frames, kSegment);
  w.sink.release();
  EXPECT_EQ(w.addFrame(false), 0);
  while (w.frames < 30) ASSERT_EQ(w.addFrame(), 0);
  uint64_t total = 0;
  ASSERT_EQ(w.finalize(&total), 0);
  w.sink.bytes.resize(total);
  EXPECT_FALSE(w.sink.reused);
  expectPartitions(w.sink.bytes, Spec{"busy", ULVOMXF_LAYOUT_TRIADS, 0, 1, 30, 1});
  expectReadsBack(w.sink.bytes, 30, 1);
}

TEST(FileWriterLayout, RetriedFrameCompletesTheTriad) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Writer w;
  ASSERT_EQ(w.create(Spec{"retry", ULVOMXF_LAYOUT_TRIADS, 0, 1, 0, 1}), 0);
  ASSERT_EQ(w.start(), 0);
  for (uint32_t n = 0; n < kSegment; ++n) ASSERT_EQ(w.addFrame(), 0) << n;
  // The index partition goes out, the triad's write fails: the retried frame writes the triad only.
  w.sink.cut = 1;
  EXPECT_EQ(w.addFrame(), ULVOMXF_ERR_WRITE);
  w.sink.cut = -1;
  const size_t writes = w.sink.writes;
  ASSERT_EQ(w.addFrame(), 0);
  EXPECT_EQ(w.sink.writes, writes + 1);
  while (w.frames < 30) ASSERT_EQ(w.addFrame(), 0);
  uint64_t total = 0;
  ASSERT_EQ(w.finalize(&total), 0);
  w.sink.bytes.resize(total);
  expectPartitions(w.sink.bytes, Spec{"retry", ULVOMXF_LAYOUT_TRIADS, 0, 1, 30, 1});
  expectReadsBack(w.sink.bytes, 30, 1);
}

TEST(FileWriterLayout, FooterWaitsForTheClosingTriad) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Writer w;
  ASSERT_EQ(w.create(Spec{"close", ULVOMXF_LAYOUT_TRIADS, 0, 1, 0, 1}), 0);
  ASSERT_EQ(w.start(), 0);
  for (uint32_t n = 0; n < 5; ++n) ASSERT_EQ(w.addFrame(), 0) << n;
  w.sink.defer = true;
  uint64_t total = 0;
  // Closing index partition and closing triad go out; the footer's header metadata is not built over
  // the triad while its write is pending.
  ASSERT_EQ(ulvomxf_finalize_clip(w.file, &total), ULVOMXF_ERR_BUFFER_BUSY);
  EXPECT_EQ(w.sink.pending.size(), 2u);
  const size_t writes = w.sink.writes;
  EXPECT_EQ(ulvomxf_finalize_clip(w.file, &total), ULVOMXF_ERR_BUFFER_BUSY);
  EXPECT_EQ(w.sink.writes, writes);
  EXPECT_EQ(w.addFrame(false), ULVOMXF_ERR_INVALID_DATA) << "no frames once finalisation started";
  w.sink.release();
  ASSERT_EQ(ulvomxf_finalize_clip(w.file, &total), 0);
  w.sink.release();
  w.sink.bytes.resize(total);
  EXPECT_FALSE(w.sink.reused);
  expectPartitions(w.sink.bytes, Spec{"close", ULVOMXF_LAYOUT_TRIADS, 0, 1, 5, 1});
  expectReadsBack(w.sink.bytes, 5, 1);
}

TEST(FileWriterLayout, FooterBufferFailureIsRetried) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Writer w;
  ASSERT_EQ(w.create(Spec{"alloc", ULVOMXF_LAYOUT_TRIADS, 0, 1, 0, 1, 512, 100}), 0);
  ASSERT_EQ(w.start(), 0);
  for (uint32_t n = 0; n < 30; ++n) ASSERT_EQ(w.addFrame(), 0) << n;
  uint64_t total = 0;
  // A buffer below one write unit cannot take a chunk.
  EXPECT_EQ(ulvomxf_finalize_clip(w.file, &total), ULVOMXF_ERR_ALLOCATION);
  allocCap() = 1536;
  ASSERT_EQ(w.finalize(&total), 0);
  w.sink.bytes.resize(total);
  EXPECT_FALSE(w.sink.misaligned);
  expectPartitions(w.sink.bytes, Spec{"alloc", ULVOMXF_LAYOUT_TRIADS, 0, 1, 30, 1});
  expectReadsBack(w.sink.bytes, 30, 1);
}

}  // namespace
