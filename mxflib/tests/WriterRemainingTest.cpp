// Remaining-frames estimates of the builder and of a file being written: what they promise fits.
#include <gtest/gtest.h>

#include "ClipWriterHarness.h"

namespace {

using namespace harness;

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kPacketRate = 1;  // bit rate marker: the largest ProRes packet at 25 fps

ClipCase withRate(ClipCase c) {
  if (c.bitRate != kPacketRate) return c;
  uint64_t largest = 0;
  for (const Bytes& p : source().packets) largest = std::max<uint64_t>(largest, p.size());
  c.bitRate = largest * 8 * 25;
  return c;
}

struct Room {
  const char* name;
  ClipCase clipCase;
  uint64_t available;
};

class RemainingFrames : public ::testing::TestWithParam<Room> {};

// The builder's estimate for `available` bytes: that many frames and the footer fit, and the estimate
// uses most of the room left after the header reserve.
TEST_P(RemainingFrames, PromisedFramesFit) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  const Room& r = GetParam();
  Writer w;
  w.askRemaining = r.available;
  ASSERT_EQ(w.create(withRate(r.clipCase)), 0);
  ASSERT_EQ(w.builderRemainingStatus, 0);
  const uint64_t promised = w.builderRemaining;
  ASSERT_GT(promised, 0u);
  ASSERT_LT(promised, 5000u);
  ASSERT_EQ(w.start(), 0);
  for (uint64_t n = 0; n < promised; ++n) ASSERT_EQ(w.addFrame(), 0) << n;
  uint64_t total = 0;
  ASSERT_EQ(w.finalize(&total), 0);
  EXPECT_LE(total, r.available) << promised << " frames";
  // Header metadata buffer + 64 KiB are kept for the header (twice for linear files); beyond that the
  // estimate uses most of the room. Triads count a whole header buffer per header repetition, so they
  // are left out of this.
  const bool linear = (r.clipCase.flags & 0x02) || r.clipCase.layout == ULVOMXF_LAYOUT_TRIADS;
  const uint64_t reserve = (linear ? 2 : 1) * (kMiB + 65536);
  if (r.clipCase.layout != ULVOMXF_LAYOUT_TRIADS) {
    EXPECT_GE(total, (r.available - reserve) * 3 / 4) << promised << " frames";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RemainingFrames,
    ::testing::Values(
        Room{"raw_header_index", ClipCase{"r1", ULVOMXF_LAYOUT_SINGLE_HEADER, 0, 0, 0, 10, 1, 0, false, 4096, true}, 4 * kMiB},
        Room{"raw_single_body", ClipCase{"r2", ULVOMXF_LAYOUT_SINGLE_BODY, 0, 1, 0, 10, 1, 0, false, 4096, true}, 4 * kMiB},
        Room{"raw_segmented", ClipCase{"r3", ULVOMXF_LAYOUT_SEGMENTED, 0, 1, 0, 1, 1, 0, false, 4096, true}, 4 * kMiB},
        Room{"raw_repeated", ClipCase{"r4", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0, 0, 0, 1, 1, 0, false, 4096, true}, 4 * kMiB},
        Room{"raw_triads", ClipCase{"r5", ULVOMXF_LAYOUT_TRIADS, 0, 1, 0, 1, 1, 0, false, 4096, true}, 5 * kMiB},
        Room{"prores_segmented", ClipCase{"p3", ULVOMXF_LAYOUT_SEGMENTED, 0, 1, 0, 1, 1, 0, false, 4096, false, kPacketRate},
             4 * kMiB},
        Room{"prores_linear", ClipCase{"p4", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0x02, 2, 0, 1, 1, 0, false, 4096, false,
                                   kPacketRate},
             5 * kMiB},
        Room{"prores_triads", ClipCase{"p5", ULVOMXF_LAYOUT_TRIADS, 0, 1, 0, 1, 1, 0, false, 4096, false, kPacketRate}, 5 * kMiB}),
    [](const ::testing::TestParamInfo<Room>& i) { return std::string(i.param.name); });

TEST(RemainingFrames, TooLittleRoomIsNoSpace) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  Writer w;
  w.askRemaining = kMiB;  // below the header reserve
  ASSERT_EQ(w.create(ClipCase{"small", ULVOMXF_LAYOUT_SEGMENTED, 0, 0, 0, 1, 1, 0, false, 4096, true}), 0);
  EXPECT_EQ(w.builderRemainingStatus, ULVOMXF_ERR_NO_SPACE);
  EXPECT_EQ(w.builderRemaining, 0u);
  uint64_t frames = 99;
  EXPECT_EQ(ulvomxf_get_remaining_frames(w.file, 1000, &frames), ULVOMXF_ERR_NO_SPACE);
  EXPECT_EQ(frames, 0u);
  // Before the essence configuration the builder cannot tell.
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ulvomxfb_get_remaining_frames(b, 100 * kMiB, &frames), ULVOMXF_ERR_NOT_INITIALIZED);
  ulvomxf_builder_destroy(b);
}

struct Midway {
  const char* name;
  ClipCase clipCase;
};

class RemainingWhileWriting : public ::testing::TestWithParam<Midway> {};

// Halfway through a recording on a medium of fixed capacity, the handle's estimate for the free space
// (capacity minus what the file reserved) still fits.
TEST_P(RemainingWhileWriting, RestFits) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  ASSERT_EQ(source().packets.size(), 30u);
  const uint64_t capacity = 5 * kMiB;
  Writer w;
  w.askRemaining = capacity;
  ASSERT_EQ(w.create(withRate(GetParam().clipCase)), 0);
  ASSERT_EQ(w.builderRemainingStatus, 0);
  ASSERT_EQ(w.start(), 0);
  for (uint64_t n = 0; n < w.builderRemaining / 2; ++n) ASSERT_EQ(w.addFrame(), 0) << n;
  ASSERT_GE(static_cast<uint64_t>(w.sink.lastReserve), w.sink.bytes.size());
  uint64_t more = 0;
  ASSERT_EQ(ulvomxf_get_remaining_frames(w.file, capacity - static_cast<uint64_t>(w.sink.lastReserve), &more), 0);
  EXPECT_GT(more, 0u);
  for (uint64_t n = 0; n < more; ++n) ASSERT_EQ(w.addFrame(), 0) << n;
  uint64_t total = 0;
  ASSERT_EQ(w.finalize(&total), 0);
  EXPECT_LE(total, capacity) << w.frames << " frames";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RemainingWhileWriting,
    ::testing::Values(Midway{"raw_segmented", ClipCase{"m3", ULVOMXF_LAYOUT_SEGMENTED, 0, 1, 0, 1, 1, 0, false, 4096, true}},
                      Midway{"raw_triads", ClipCase{"m5", ULVOMXF_LAYOUT_TRIADS, 0, 0, 0, 1, 1, 0, false, 4096, true}},
                      Midway{"prores_repeated", ClipCase{"m4", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0, 1, 0, 1, 1, 0, false,
                                                     4096, false, kPacketRate}}),
    [](const ::testing::TestParamInfo<Midway>& i) { return std::string(i.param.name); });

}  // namespace
