// Recordings cut short by our writer, recovered by the reader and finalised in place: the result opens as
// a complete file with exactly the recovered (or kept) frames.
#include <gtest/gtest.h>

#include "ClipWriterHarness.h"
#include "ulvomxf_support/InPlaceFile.h"

namespace {

using namespace harness;

struct Cut {
  const char* name;
  uint32_t layout;
  uint32_t sound;
  uint32_t written;     // frames given to the writer
  int cut;             // 0 after a whole frame, 1 inside the last frame's picture, 2 before the last frame's
                       // content package (right behind an inserted partition)
  int64_t truncate;     // frames kept by ulvomxf_recovery_truncate_clip, -1 without
  uint64_t expected;    // frames of the finished file
  uint32_t minIo = 1;
  bool raw = false;     // constant-size ULVORAW pictures instead of ProRes
};

// Writes `c.written` frames and stops without finalising.
Bytes recording(const Cut& c) {
  Writer w;
  EXPECT_EQ(w.create(ClipCase{c.name, c.layout, 0, c.sound, 0, 1, c.minIo, 0, false, 4096, c.raw}), 0);
  if (!w.file) return {};
  EXPECT_EQ(w.start(), 0);
  for (uint32_t n = 0; n < c.written; ++n) EXPECT_EQ(w.addFrame(), 0) << n;
  Bytes out = w.sink.bytes;
  if (c.cut == 2) out.resize(w.lastCp);
  if (c.cut == 1) out.resize(w.lastCp + w.sizes.header_len + 100);
  return out;
}

class WriterRecovery : public ::testing::TestWithParam<Cut> {};

TEST_P(WriterRecovery, FinalisedInPlaceOpensComplete) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  const Cut& c = GetParam();
  mxfsupport::InPlaceFile file;
  file.bytes = recording(c);
  file.unit = c.minIo;
  ASSERT_FALSE(file.bytes.empty());
  ulvomxf_callbacks_t cb = file.callbacks(true, &uuid);
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* h = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
  ASSERT_NE(h, nullptr) << ulvomxf_strerror(st);
  file.handle = h;
  EXPECT_EQ(st, ULVOMXF_RECOVERY_NEEDED);
  ulvomxf_recovery_t record{};
  ASSERT_EQ(ulvomxf_attempt_recovery(h, &record), 0);
  const uint64_t recovered = record.frame_count;
  EXPECT_EQ(recovered, c.truncate < 0 ? c.expected : recovered);
  if (c.truncate >= 0) {
    ASSERT_EQ(ulvomxf_recovery_truncate_clip(h, static_cast<uint64_t>(c.truncate)), 0);
  }
  uint64_t total = 0;
  ASSERT_EQ(ulvomxf_recover_finalize_clip(h, &total), 0);
  ulvomxf_close(h);
  file.handle = nullptr;
  EXPECT_FALSE(file.misaligned);
  ASSERT_LE(total, file.bytes.size());
  file.bytes.resize(total);
  // Complete now, laid out as a file finished by the writer: triads as triads (header partition left
  // open, header metadata in the footer), the other layouts as segmented files.
  const bool triads = c.layout == ULVOMXF_LAYOUT_TRIADS;
  Pack header;
  ASSERT_TRUE(readPack(file.bytes, 0, &header));
  EXPECT_EQ(header.indexBytes, 0u) << "the header partition keeps its own index byte count";
  expectPartitions(file.bytes, ClipCase{c.name, triads ? ULVOMXF_LAYOUT_TRIADS : ULVOMXF_LAYOUT_SEGMENTED, 0, c.sound,
                                        static_cast<uint32_t>(c.expected), 1, c.minIo, 0, false, 4096, c.raw});
  expectReadsBack(file.bytes, c.expected, c.sound, c.raw);
  if (c.raw) return;
  // ffmpeg reads the closed file with the kept pictures.
  const std::string path = ::testing::TempDir() + "recovered_" + c.name + "_" + std::to_string(getpid()) + ".mxf";
  FILE* out = fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fwrite(file.bytes.data(), 1, file.bytes.size(), out);
  fclose(out);
  const std::vector<std::string> md5 = frameMd5(path);
  std::remove(path.c_str());
  ASSERT_EQ(md5.size(), c.expected);
  for (uint64_t f = 0; f < c.expected; ++f) EXPECT_EQ(md5[f], source().md5[f % source().md5.size()]) << f;
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, WriterRecovery,
    ::testing::Values(Cut{"segmented_mid_frame", ULVOMXF_LAYOUT_SEGMENTED, 1, 60, 1, -1, 59},
                      Cut{"segmented_whole_frames", ULVOMXF_LAYOUT_SEGMENTED, 2, 50, 0, -1, 50},
                      Cut{"repeated_mid_frame", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 2, 40, 1, -1, 39},
                      Cut{"single_partition", ULVOMXF_LAYOUT_SEGMENTED, 0, 10, 1, -1, 9},
                      Cut{"exact_segments", ULVOMXF_LAYOUT_SEGMENTED, 1, 48, 0, -1, 48},
                      Cut{"behind_index_partition", ULVOMXF_LAYOUT_SEGMENTED, 1, 49, 2, -1, 48},
                      Cut{"min_io_512", ULVOMXF_LAYOUT_SEGMENTED, 1, 30, 0, -1, 30, 512},
                      Cut{"truncate_inside_segment", ULVOMXF_LAYOUT_SEGMENTED, 1, 60, 1, 30, 30},
                      Cut{"truncate_at_segment", ULVOMXF_LAYOUT_SEGMENTED, 2, 60, 0, 24, 24},
                      Cut{"truncate_first_frames", ULVOMXF_LAYOUT_SEGMENTED, 1, 60, 0, 1, 1},
                      Cut{"truncate_to_recovered", ULVOMXF_LAYOUT_SEGMENTED, 1, 48, 0, 48, 48},
                      Cut{"triads_mid_frame", ULVOMXF_LAYOUT_TRIADS, 2, 60, 1, -1, 59},
                      Cut{"triads_whole_frames", ULVOMXF_LAYOUT_TRIADS, 1, 30, 0, -1, 30, 512},
                      Cut{"triads_behind_index_partition", ULVOMXF_LAYOUT_TRIADS, 1, 49, 2, -1, 48},
                      Cut{"triads_truncate_inside_segment", ULVOMXF_LAYOUT_TRIADS, 1, 60, 1, 30, 30},
                      Cut{"triads_truncate_at_segment", ULVOMXF_LAYOUT_TRIADS, 0, 60, 0, 24, 24},
                      Cut{"triads_cbe_mid_frame", ULVOMXF_LAYOUT_TRIADS, 1, 60, 1, -1, 59, 1, true},
                      Cut{"triads_cbe_truncate_at_segment", ULVOMXF_LAYOUT_TRIADS, 2, 60, 0, 48, 48, 1, true},
                      Cut{"triads_cbe_truncate_inside", ULVOMXF_LAYOUT_TRIADS, 0, 50, 0, 10, 10, 1, true}),
    [](const ::testing::TestParamInfo<Cut>& i) { return std::string(i.param.name); });

TEST(WriterRecovery, RefusesWhatItCannotClose) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  mxfsupport::InPlaceFile file;
  file.bytes = recording(Cut{"refuse", ULVOMXF_LAYOUT_SEGMENTED, 1, 30, 1, -1, 29});
  ulvomxf_callbacks_t cb = file.callbacks(true, &uuid);
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* h = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
  ASSERT_NE(h, nullptr);
  file.handle = h;
  uint64_t total = 0;
  // Not recovered yet.
  EXPECT_EQ(ulvomxf_recover_finalize_clip(h, &total), ULVOMXF_ERR_INVALID_DATA);
  EXPECT_EQ(ulvomxf_recovery_truncate_clip(h, 1), ULVOMXF_ERR_INVALID_DATA);
  ASSERT_EQ(ulvomxf_attempt_recovery(h, nullptr), 0);
  EXPECT_EQ(ulvomxf_recovery_truncate_clip(h, 30), ULVOMXF_ERR_OUT_OF_RANGE);
  EXPECT_EQ(ulvomxf_recover_finalize_clip(nullptr, &total), ULVOMXF_ERR_BAD_PARAMETER);
  ulvomxf_close(h);
  // Without a write callback nothing is written.
  cb = file.callbacks(false);
  h = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(ulvomxf_attempt_recovery(h, nullptr), 0);
  const Bytes before = file.bytes;
  EXPECT_EQ(ulvomxf_recover_finalize_clip(h, &total), ULVOMXF_ERR_NOT_INITIALIZED);
  EXPECT_EQ(file.bytes, before);
  ulvomxf_close(h);
  file.handle = nullptr;
  // A finished file is no recording to close.
  const Clip done = writeClip(ClipCase{"done", ULVOMXF_LAYOUT_SEGMENTED, 0, 1, 5, 1});
  mxfsupport::InPlaceFile whole;
  whole.bytes = done.bytes;
  cb = whole.callbacks(true, &uuid);
  h = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ulvomxf_recover_finalize_clip(h, &total), ULVOMXF_ERR_INVALID_DATA);
  EXPECT_EQ(whole.bytes, done.bytes);
  ulvomxf_close(h);
}

}  // namespace

namespace {

TEST(UpdateHeader, PatchesOnlyPartitionPacks) {
  if (!harness::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  harness::Writer w;
  ASSERT_EQ(w.create(harness::ClipCase{"patch", ULVOMXF_LAYOUT_SEGMENTED, 0, 1, 0, 1}), 0);
  ASSERT_EQ(w.start(), 0);
  harness::Bytes zeros(512, 0);
  EXPECT_EQ(ulvomxf_update_header(w.file, zeros.data(), zeros.size(), 2), ULVOMXF_ERR_INVALID_DATA);
  EXPECT_EQ(ulvomxf_update_header(w.file, nullptr, 512, 2), ULVOMXF_ERR_BAD_PARAMETER);
  // The header partition as written at the clip start: pack, fill, header metadata.
  harness::Pack p;
  ASSERT_TRUE(harness::readPack(w.sink.bytes, 0, &p));
  const uint64_t length = 512 + p.headerBytes;
  ASSERT_LE(length, w.sink.bytes.size());
  harness::Bytes header(w.sink.bytes.begin(), w.sink.bytes.begin() + static_cast<long>(length));
  EXPECT_EQ(ulvomxf_update_header(w.file, header.data(), header.size(), 7), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_EQ(ulvomxf_update_header(w.file, header.data(), 60, 2), ULVOMXF_ERR_INVALID_DATA);
  // A header byte count beyond the buffer is refused before any set is touched.
  const harness::Bytes before = header;
  EXPECT_EQ(ulvomxf_update_header(w.file, header.data(), length - 1, 2), ULVOMXF_ERR_INVALID_DATA);
  EXPECT_EQ(memcmp(header.data() + 120, before.data() + 120, length - 120), 0);
  // Kind 4: a footer at the current position; the durations (-1 while recording) become the frame count.
  const uint8_t unknown[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  auto count = [&](const harness::Bytes& b) {
    size_t n = 0;
    for (size_t i = 0; i + 8 <= b.size(); ++i) n += memcmp(b.data() + i, unknown, 8) == 0;
    return n;
  };
  const size_t unknownBefore = count(header);
  ASSERT_GT(unknownBefore, 0u);
  EXPECT_EQ(ulvomxf_update_header(w.file, header.data(), header.size(), 4), static_cast<int64_t>(length));
  ASSERT_TRUE(harness::readPack(header, 0, &p));
  EXPECT_EQ(p.kind, 4);
  EXPECT_EQ(p.thisPartition, w.sink.bytes.size());
  EXPECT_EQ(p.footer, w.sink.bytes.size());
  EXPECT_LT(count(header), unknownBefore);
}

}  // namespace
