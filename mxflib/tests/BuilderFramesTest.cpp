// Builder-side content-package structures match those of the file handle.
#include <gtest/gtest.h>

#include <cstring>

#include "ClipWriterHarness.h"
#include "ulvomxf/ulvomxf.h"

using namespace harness;

namespace {

// The status starts at -99 so that a frame that was never filled cannot pass for a success. The
// pointers in cp lead into bytes, so a frame may be moved but a copy would still point at the
// source's buffer.
struct Frame {
  Bytes bytes;
  ulvomxf_cp_structures_t cp{};
  ulvomxf_status_t status = -99;
};

// Calls `add` on a fresh buffer with room for the picture and 65536 bytes of structures. Only the
// picture's size is used; its bytes are never placed in the buffer.
Frame structures(const std::function<ulvomxf_status_t(ulvomxf_cp_structures_t*, uint32_t)>& add, bool raw, uint32_t samples) {
  Frame f;
  const Bytes p = picture(raw, 0);
  // The same filler on both sides keeps bytes that neither side writes equal in the comparisons.
  f.bytes.assign(p.size() + 65536, 0xEE);
  f.cp.cp.data = f.bytes.data();
  f.cp.cp.size = static_cast<uint32_t>(f.bytes.size());
  f.cp.video_bytes = static_cast<uint32_t>(p.size());
  f.status = add(&f.cp, samples);
  return f;
}

struct Case {
  const char* name;
  bool raw;
  uint32_t sound;
};

class BuilderFrames : public ::testing::TestWithParam<Case> {};

TEST_P(BuilderFrames, MatchTheFileHandle) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  const Case& c = GetParam();
  ClipCase clipCase{c.name, ULVOMXF_LAYOUT_SEGMENTED, 0, c.sound, 1, 10};
  clipCase.raw = c.raw;
  const uint32_t samples = 1920;
  Frame fromBuilder;
  Writer w;
  // The hook has to run during create(), while the builder is at hand. If it did not, the status
  // check on fromBuilder would fail with -99.
  w.onBuilder = [&](ulvomxf_builder_t* b) {
    fromBuilder = structures([&](ulvomxf_cp_structures_t* cp, uint32_t n) { return ulvomxfb_add_cp_structures(b, cp, n); }, c.raw,
                             samples);
  };
  ASSERT_EQ(w.create(clipCase), 0);
  const Frame fromFile =
      structures([&](ulvomxf_cp_structures_t* cp, uint32_t n) { return ulvomxf_add_cp_structures(w.file, cp, n); }, c.raw, samples);
  ASSERT_EQ(fromBuilder.status, 0);
  ASSERT_EQ(fromFile.status, 0);
  EXPECT_EQ(fromBuilder.cp.cp_length, fromFile.cp.cp_length);
  EXPECT_EQ(fromBuilder.cp.audio_start, fromFile.cp.audio_start);
  EXPECT_EQ(fromBuilder.cp.slice_offset, fromFile.cp.slice_offset);
  EXPECT_EQ(fromBuilder.cp.data_bytes, fromFile.cp.data_bytes);
  // Same system item key, picture key and length, sound items and fills; only the file knows the UMID.
  EXPECT_EQ(memcmp(fromBuilder.bytes.data(), fromFile.bytes.data(), 16), 0);
  // The picture item starts at header_len. Bytes 16 up to there are left out of the comparison.
  const uint32_t from = w.sizes.header_len, to = fromFile.cp.cp_length;
  EXPECT_EQ(memcmp(fromBuilder.bytes.data() + from, fromFile.bytes.data() + from, 16 + 4), 0);
  if (c.sound) {
    // Runs from the first sound item to the end of the package, so the fills behind the sound are
    // compared too.
    EXPECT_EQ(memcmp(fromBuilder.bytes.data() + fromFile.cp.audio_start, fromFile.bytes.data() + fromFile.cp.audio_start,
                     to - fromFile.cp.audio_start),
              0);
  }
  // The two frames have separate buffers, so offsets are compared, not addresses.
  EXPECT_EQ(fromBuilder.cp.video.data - fromBuilder.bytes.data(), fromFile.cp.video.data - fromFile.bytes.data());
}

INSTANTIATE_TEST_SUITE_P(Builder, BuilderFrames,
                         ::testing::Values(Case{"prores_sound", false, 2}, Case{"prores", false, 0}, Case{"raw_sound", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuilderFrames, NeedTheConfiguration) {
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  ASSERT_NE(b, nullptr);
  Bytes buffer(4096);
  ulvomxf_cp_structures_t cp{};
  cp.cp.data = buffer.data();
  cp.cp.size = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(ulvomxfb_add_cp_structures(b, &cp, 0), ULVOMXF_ERR_NOT_INITIALIZED);
  // The builder is still unconfigured here, so this status shows that null pointers are refused
  // ahead of the missing configuration.
  EXPECT_EQ(ulvomxfb_add_cp_structures(b, nullptr, 0), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_EQ(ulvomxfb_add_cp_structures(nullptr, &cp, 0), ULVOMXF_ERR_BAD_PARAMETER);
  ulvomxf_builder_destroy(b);
}

}  // namespace
