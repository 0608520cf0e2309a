// Every primer-pack entry of MXF files written by ffmpeg names a known key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "FileFixture.h"
#include "ulvomxf/klv.h"

namespace {

// The shell lookup returns zero only when the program is on the path, and its output is discarded.
bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// The name becomes part of the test name and the file name, so keep it to letters, digits and
// underscores. The video text is pasted after -c:v and may carry further options.
struct Encoding {
  const char* name;
  const char* video;
};

class FfmpegPrimer : public FileFixture, public ::testing::WithParamInterface<Encoding> {};

TEST_P(FfmpegPrimer, EveryEntryIsKnown) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  const Encoding& e = GetParam();
  const std::string path = ::testing::TempDir() + "primer_" + e.name + ".mxf";
  const std::string cmd = std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=256x144:rate=25 ") +
                          "-f lavfi -i sine=frequency=1000:sample_rate=48000 -t 0.2 -c:v " + e.video +
                          " -c:a pcm_s16le -f mxf '" + path + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 1000u);
  setHeader(bytes);
  ASSERT_EQ(ulvomxf_find_primer_pack(file), 0);
  uint32_t count = 0;
  // An entry is 18 bytes, a 2-byte local tag and a 16-byte label, and the batch must declare that
  // size.
  ASSERT_EQ(ulvomxf_batch_check(&file->primer, 18, &count), 0);
  EXPECT_GT(count, 20u);
  for (uint32_t i = 0; i < count; ++i) {
    // Skips the 8-byte batch header, the earlier entries and the tag, so the label of entry 1
    // starts at 8 + 18 + 2 = 28.
    const uint8_t* ul = file->primer.data + 8 + i * 18 + 2;
    bool exact = false;
    for (const ulvomxf_key_t* k : ulvomxf_known_key_list) exact = exact || memcmp(k->ul, ul, 16) == 0;
    // 32 hex digits, three dots and the final zero need 36 bytes.
    char text[40];
    snprintf(text, sizeof text, "%02x%02x%02x%02x.%02x%02x%02x%02x.%02x%02x%02x%02x.%02x%02x%02x%02x", ul[0], ul[1],
             ul[2], ul[3], ul[4], ul[5], ul[6], ul[7], ul[8], ul[9], ul[10], ul[11], ul[12], ul[13], ul[14], ul[15]);
    const std::string t = text;
    // The dictionary has no record for these two items ffmpeg writes: Object Model Version (3B07)
    // and Package Name (4402).
    const bool notInDictionary = t == "060e2b34.01010102.03010201.04000000" || t == "060e2b34.01010101.01030302.01000000";
    // Works in both directions: an unknown label fails, and so does adding one of the two
    // exceptions to the key list without updating this test.
    EXPECT_EQ(exact, !notInDictionary) << e.name << " primer entry " << i << " " << text;
    if (exact) {
      EXPECT_NE(ulvomxf_key_from_ul_get(ul), nullptr) << text;
    }
  }
  // A failed ASSERT returns before this line and leaves the file in place.
  std::remove(path.c_str());
}

// prores_ks output is refused by ffmpeg's own MXF muxer ("could not get prores profile"); prores_aw is used.
INSTANTIATE_TEST_SUITE_P(Codecs, FfmpegPrimer,
                         ::testing::Values(Encoding{"mpeg2", "mpeg2video -pix_fmt yuv420p"},
                                           Encoding{"prores", "prores_aw -profile:v 2 -pix_fmt yuv422p10le"},
                                           Encoding{"dnxhd", "dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p"}),
                         [](const ::testing::TestParamInfo<Encoding>& i) { return std::string(i.param.name); });

}  // namespace
