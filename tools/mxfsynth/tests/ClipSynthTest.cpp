// Synthetic clips written through the MXF library read back through our reader with the same essence.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "ClipSynth.h"
#include "BuildPaths.h"
#include "ulvomxf_support/ExternalTools.h"
#include "ulvomxf_support/MemoryFile.h"
#include "ulvomxf/ulvomxf.h"

using mxfsupport::MemoryFile;

namespace {

using Bytes = std::vector<uint8_t>;
using DalvTools::SynthOptions;
using DalvTools::SynthPicture;

// What the writer handed over frame by frame, kept next to the finished file, so that a test can
// compare the file's bytes with the essence that went in. pictures and sound grow together, one
// entry per callback, so the same frame index works in both.
struct Written {
  Bytes file;
  std::vector<Bytes> pictures;
  std::vector<std::vector<Bytes>> sound;  // [frame][stream]
  std::vector<uint64_t> cpOffsets;
};

// Runs the writer into memory and records its frames through the callback. The lambda copies the
// bytes out of the frame it is given, so Written holds its own data after the writer returns. The
// checks here are non-fatal, because a function that returns a value cannot use ASSERT; callers
// that index by frame check the count themselves.
Written write(const SynthOptions& o) {
  Written w;
  DalvTools::MemorySink sink;
  const DalvTools::SynthResult r = DalvTools::writeSyntheticClip(o, sink, [&](const DalvTools::SynthFrame& f) {
    w.pictures.emplace_back(f.picture, f.picture + f.pictureBytes);
    w.sound.emplace_back();
    // Each stream is a pointer and a byte count, turned here into the begin and end of the copy.
    for (const auto& s : f.sound) w.sound.back().emplace_back(s.first, s.first + s.second);
    w.cpOffsets.push_back(f.cpOffset);
  });
  EXPECT_EQ(r.frames, o.frames);
  EXPECT_EQ(r.bytes, sink.bytes.size());
  // Moved only after its size has been compared with r.bytes, since a moved-from vector no longer
  // has a dependable size.
  w.file = std::move(sink.bytes);
  return w;
}

// Shared base of the suites here. googletest runs the static set-up once per suite, so each
// derived fixture initialises the library again before its first test. The configuration is zeroed
// first, and only the 1 MiB static metadata buffer is then set.
class ClipSynth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ulvomxf_log_init(1, nullptr);
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1 << 20;
    ulvomxf_init(&c);
  }
};

// Pins the time stamp so that two runs with equal options can be compared byte for byte. The
// options come in by value, so fixed({}) starts from the defaults and leaves a caller's own copy
// alone.
SynthOptions fixed(SynthOptions o) {
  o.timestamp = {0x07, 0xEA, 12, 15, 6, 0, 0, 0};
  return o;
}

// One row of the table below. The rows are filled by position and eight neighbouring fields share
// one integer type, so a swapped pair still compiles; keep the order name, picture, width, height,
// frames, rate, layout, partitionSeconds, audio.
struct ClipCase {
  const char* name;
  SynthPicture picture;
  uint32_t width, height, frames, rateNum, rateDen, layout, partitionSeconds, audio;
};

// googletest finds this by the argument's namespace and prints the case name in a failure instead
// of the raw bytes of the struct. It has to stay in the same namespace as ClipCase.
void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from ClipSynth.
class SynthClips : public ClipSynth, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(SynthClips, ReadBackWithTheSameEssenceAndTimecode) {
  const ClipCase& c = GetParam();
  SynthOptions o = fixed({});
  o.picture = c.picture;
  o.width = c.width;
  o.height = c.height;
  o.frames = c.frames;
  o.rateNumerator = c.rateNum;
  o.rateDenominator = c.rateDen;
  o.layout = c.layout;
  o.partitionSeconds = c.partitionSeconds;
  o.audioStreams = c.audio;
  // A count of frames. Being non-zero, it cannot be confused with the 0 that start holds before
  // the reader fills it in.
  o.startTimecode = 1234;
  const Written w = write(o);
  // Fatal, because the loop below indexes w.pictures and w.sound by frame.
  ASSERT_EQ(w.pictures.size(), c.frames);
  // Writes the clip a second time from the same options; this holds only because fixed() took the
  // clock out of the result.
  EXPECT_EQ(write(o).file, w.file) << "two runs with the same seed and time differ";

  MemoryFile mem;
  // A copy, so that w.file stays available as the reference for the spans. mem and cb remain in
  // scope until the reader is closed.
  mem.bytes = w.file;
  ulvomxf_callbacks_t cb = mem.callbacks();
  // A value that is not success, so a status the open never set would fail the check for 0 below.
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* back = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_VERIFY_FRAMES, &st);
  ASSERT_NE(back, nullptr) << ulvomxf_strerror(st);
  EXPECT_EQ(st, 0);
  uint64_t duration = 0, start = 0;
  EXPECT_EQ(ulvomxf_get_clip_duration(back, &duration), 0);
  EXPECT_EQ(ulvomxf_get_start_timecode(back, &start), 0);
  EXPECT_EQ(duration, c.frames);
  EXPECT_EQ(start, 1234u);
  for (uint64_t f = 0; f < c.frames; ++f) {
    uint64_t off = 0;
    uint32_t len = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(back, f, &off, &len), 0) << f;
    // The length has to match before the comparison, since std::equal takes its count from the
    // recorded picture and reads that many bytes from the file.
    ASSERT_EQ(len, w.pictures[f].size()) << f;
    // Stops the test before an iterator is formed beyond the end of the file. The sum is done in
    // 64 bits because off is 64 bits wide.
    ASSERT_LE(off + len, w.file.size());
    EXPECT_TRUE(std::equal(w.pictures[f].begin(), w.pictures[f].end(), w.file.begin() + static_cast<long>(off))) << f;
    for (uint32_t s = 0; s < c.audio; ++s) {
      uint64_t so = 0;
      uint32_t sl = 0;
      // Sound is checked like the picture, per frame and stream. At 30000/1001 the expected length
      // changes between frames, so it is taken from what was recorded and not computed from a
      // fixed frame size.
      ASSERT_EQ(ulvomxf_get_audio_frame_span(back, f, s, &so, &sl), 0) << f << " " << s;
      ASSERT_EQ(sl, w.sound[f][s].size());
      ASSERT_LE(so + sl, w.file.size());
      EXPECT_TRUE(std::equal(w.sound[f][s].begin(), w.sound[f][s].end(), w.file.begin() + static_cast<long>(so))) << f;
    }
  }
  ulvomxf_close(back);
}

// Rows vary kind, layout, rate and sound together. The 30-frame rows with partitionSeconds 1 last
// 1.2 s at 25 frames a second and the 60-frame rows 2.4 s, so they run past that interval, while
// the 4-frame rows with 10 stay far below it. The last argument turns the row name into the test
// name, so names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SynthClips,
    ::testing::Values(ClipCase{"prores", SynthPicture::ProRes, 64, 32, 4, 25, 1, 3, 10, 0},
                      ClipCase{"prores_sound_partitions", SynthPicture::ProRes, 64, 32, 30, 25, 1, 4, 1, 2},
                      ClipCase{"prores_ntsc_sound", SynthPicture::ProRes, 48, 16, 7, 30000, 1001, 3, 10, 1},
                      ClipCase{"ulvoraw_index_in_header", SynthPicture::UlvoRaw, 64, 32, 4, 25, 1, 1, 10, 0},
                      ClipCase{"ulvoraw_single_body_sound", SynthPicture::UlvoRaw, 64, 32, 4, 25, 1, 2, 10, 2},
                      ClipCase{"ulvoraw_partitions_sound", SynthPicture::UlvoRaw, 32, 16, 30, 25, 1, 3, 1, 2},
                      ClipCase{"ulvoraw_repeated_sound", SynthPicture::UlvoRaw, 32, 16, 30, 24, 1, 4, 1, 1},
                      ClipCase{"ulvocore_sound", SynthPicture::UlvoCore, 64, 32, 6, 25, 1, 3, 10, 2},
                      ClipCase{"ulvocore_index_in_header", SynthPicture::UlvoCore, 32, 16, 30, 25, 1, 1, 1, 0},
                      ClipCase{"prores_triads_sound", SynthPicture::ProRes, 32, 16, 60, 25, 1, 5, 1, 2},
                      ClipCase{"ulvoraw_triads_sound", SynthPicture::UlvoRaw, 32, 16, 60, 25, 1, 5, 1, 2},
                      ClipCase{"vrx_triads", SynthPicture::Vrx, 32, 16, 60, 25, 1, 5, 1, 0},
                      ClipCase{"mpeg_triads_sound", SynthPicture::Mpeg, 64, 32, 60, 25, 1, 5, 1, 1},
                      ClipCase{"mpeg_sound", SynthPicture::Mpeg, 176, 144, 14, 25, 1, 3, 10, 2},
                      ClipCase{"mpeg_partitions", SynthPicture::Mpeg, 64, 32, 30, 25, 1, 4, 1, 0},
                      ClipCase{"vrx", SynthPicture::Vrx, 64, 32, 4, 25, 1, 3, 10, 0},
                      ClipCase{"vrx_partitions_sound", SynthPicture::Vrx, 32, 16, 30, 25, 1, 4, 1, 2},
                      ClipCase{"vrx_ntsc_sound", SynthPicture::Vrx, 48, 16, 7, 30000, 1001, 3, 10, 2}),
    [](const ::testing::TestParamInfo<ClipCase>& i) { return std::string(i.param.name); });

TEST_F(ClipSynth, PicturesMoveFromFrameToFrame) {
  SynthOptions o = fixed({});
  o.width = 64;
  o.height = 32;
  o.frames = 3;
  const Written w = write(o);
  EXPECT_NE(w.pictures[0], w.pictures[1]);
  EXPECT_NE(w.pictures[1], w.pictures[2]);
  // Cycling through one picture repeats it.
  o.distinctPictures = 1;
  // With one distinct picture, frames 0, 1 and 2 all carry picture 0, which is also the first
  // picture of the unrestricted clip.
  const Written same = write(o);
  EXPECT_EQ(same.pictures[0], same.pictures[2]);
  EXPECT_EQ(same.pictures[0], w.pictures[0]);
  // Pictures drawn once serve several clips.
  const DalvTools::SynthPictures drawn = DalvTools::drawPictures(o, 2);
  // Fatal because drawn[1] is read next. Although o now asks for one distinct picture, the
  // explicit count of 2 decides how many are drawn.
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[1], w.pictures[1]);
  DalvTools::MemorySink sink;
  std::vector<Bytes> given;
  // Three frames from two supplied pictures: frame 2 wraps round to drawn[0]. Frame 1 carries
  // drawn[1] even though o.distinctPictures is still 1, so the supplied set decides the cycle.
  // drawn is passed by address and has to live until the call returns.
  DalvTools::writeSyntheticClip(o, sink, [&](const DalvTools::SynthFrame& f) { given.emplace_back(f.picture, f.picture + f.pictureBytes); },
                                &drawn);
  ASSERT_EQ(given.size(), 3u);
  EXPECT_EQ(given[2], drawn[0]);
  EXPECT_EQ(given[1], drawn[1]);
}

// Variable-size ULVOCORE pictures change their byte count from frame to frame.
TEST_F(ClipSynth, VariableSizeUlvoCorePicturesVaryInSize) {
  SynthOptions o = fixed({});
  o.picture = SynthPicture::UlvoCoreVbe;
  o.width = 32;
  o.height = 16;
  o.frames = 5;
  const Written w = write(o);
  std::set<size_t> sizes;
  // A set keeps one entry per byte count, so more than one entry means that at least two of the
  // five frames differ in size.
  for (const Bytes& p : w.pictures) sizes.insert(p.size());
  EXPECT_GT(sizes.size(), 1u);
  // Deflated core frames: never above a constant-size frame of the same picture (32 + 32 x 16 x 4.5 bytes).
  EXPECT_LE(*sizes.rbegin(), size_t{32} + 32 * 16 * 9 / 2);
}

// Joins the sound of the frames per stream and compares it with one uninterrupted run of the
// generator. A phase restart, or a sample lost or doubled at a frame boundary, would break the
// match.
TEST_F(ClipSynth, ToneIsContinuousAcrossFrames) {
  SynthOptions o = fixed({});
  o.width = 32;
  o.height = 16;
  o.frames = 5;
  o.audioStreams = 2;
  // One frame lasts 48000 x 1001 / 30000 = 1601.6 samples, so frame lengths have to alternate;
  // five frames is the shortest run that comes to a whole number, 8008.
  o.rateNumerator = 30000;
  o.rateDenominator = 1001;
  const Written w = write(o);
  Bytes joined[2];
  for (const auto& frame : w.sound)
    for (uint32_t s = 0; s < 2; ++s) joined[s].insert(joined[s].end(), frame[s].begin(), frame[s].end());
  // 8008 samples over five NTSC frames (1602, 1601, 1602, 1601, 1602).
  for (uint32_t s = 0; s < 2; ++s) {
    // Three bytes per 24-bit sample. The size check is fatal because expected is allocated from
    // this size and then filled with 8008 samples.
    ASSERT_EQ(joined[s].size(), 8008u * 3);
    Bytes expected(joined[s].size());
    DalvTools::toneSamples(o, s, 0, 8008, expected.data());
    EXPECT_EQ(joined[s], expected) << s;
  }
  EXPECT_NE(joined[0], joined[1]) << "each stream plays its own tone";
  // A quarter period into a 1 kHz tone (12 samples) is the peak, -20 dBFS.
  const int32_t peak = joined[0][36] | joined[0][37] << 8 | static_cast<int8_t>(joined[0][38]) * 65536;
  EXPECT_EQ(peak, 838861);
}

TEST_F(ClipSynth, CutRecordingIsReportedIncomplete) {
  SynthOptions o = fixed({});
  o.width = 32;
  o.height = 16;
  o.frames = 30;
  o.partitionSeconds = 1;
  o.audioStreams = 1;
  // Leaves the clip as an interrupted recording would.
  o.finalise = false;
  const Written w = write(o);
  MemoryFile mem;
  mem.bytes = w.file;
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t st = 0;
  ulvomxf_file_t* back = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
  ASSERT_NE(back, nullptr);
  // The open returns a usable handle together with a non-zero status, so callers must look at
  // both. The handle still has to be closed.
  EXPECT_EQ(st, ULVOMXF_RECOVERY_NEEDED);
  ulvomxf_close(back);
}

// change is a plain function pointer, so the lambdas in the table must not capture anything.
struct BadOption {
  const char* name;
  void (*change)(SynthOptions&);
};

void PrintTo(const BadOption& c, std::ostream* os) { *os << c.name; }

class SynthOptionChecks : public ClipSynth, public ::testing::WithParamInterface<BadOption> {};

// Starts from the default options and applies one change. The empty sink shows that the refusal
// comes before the first byte goes out, not halfway through a clip.
TEST_P(SynthOptionChecks, AreRefusedBeforeWriting) {
  SynthOptions o;
  GetParam().change(o);
  DalvTools::MemorySink sink;
  EXPECT_THROW(DalvTools::writeSyntheticClip(o, sink), std::invalid_argument);
  EXPECT_TRUE(sink.bytes.empty());
}

// Layouts 0 and 6 lie just outside the 1 to 5 used by the clip table, and a tone of 30000 Hz is
// above 24000, half the 48 kHz sample rate. Rows that do not set a picture kind depend on the
// default one.
INSTANTIATE_TEST_SUITE_P(
    Options, SynthOptionChecks,
    ::testing::Values(BadOption{"zero_width", [](SynthOptions& o) { o.width = 0; }},
                      BadOption{"huge_height", [](SynthOptions& o) { o.height = 100000; }},
                      BadOption{"zero_rate", [](SynthOptions& o) { o.rateDenominator = 0; }},
                      BadOption{"fast_rate", [](SynthOptions& o) { o.rateNumerator = 1000; }},
                      BadOption{"layout_zero", [](SynthOptions& o) { o.layout = 0; }},
                      BadOption{"layout_six", [](SynthOptions& o) { o.layout = 6; }},
                      BadOption{"nine_streams", [](SynthOptions& o) { o.audioStreams = 9; }},
                      BadOption{"no_partition", [](SynthOptions& o) { o.partitionSeconds = 0; }},
                      BadOption{"tone_above_nyquist", [](SynthOptions& o) { o.toneHz = 30000; }},
                      BadOption{"odd_prores_width", [](SynthOptions& o) { o.width = 33; }},
                      BadOption{"mpeg_camera_metadata", [](SynthOptions& o) {
                        // Two fields are set because it is the combination that is refused.
                        o.picture = SynthPicture::Mpeg;
                        o.cameraMetadata = true;
                      }}),
    [](const ::testing::TestParamInfo<BadOption>& i) { return std::string(i.param.name); });

// Runs the tool through the shell and returns its exit code. args go into the command line as they
// are, so callers quote their paths. The result of std::system is a wait status, and the exit code
// can only be taken from it after a normal exit; otherwise -1 is returned, which no case expects.
int runTool(const std::string& args) {
  const int st = std::system((std::string("'") + BuildPaths::mxfsynth() + "' " + args + " >/dev/null 2>&1").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// args lacks the output path, which the test appends. The tool exits with 0 for a written clip and
// 2 for a usage error; the 1 of a refused run is covered by FailedRunKeepsTheEarlierFile.
struct ToolCase {
  const char* name;
  const char* args;
  int exitCode;
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class SynthProgram : public ClipSynth, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(SynthProgram, ExitCodes) {
  // The case name and process id keep test processes running side by side from sharing a file.
  const std::string path = ::testing::TempDir() + "mxfsynth_" + GetParam().name + "_" + std::to_string(getpid()) + ".mxf";
  // A file left from an earlier run would look like output in the usage-error branch.
  std::remove(path.c_str());
  EXPECT_EQ(runTool(std::string(GetParam().args) + " '" + path + "'"), GetParam().exitCode);
  MemoryFile mem = MemoryFile::load(path);
  // Deleted as soon as it is in memory, so the early returns below leave nothing behind.
  std::remove(path.c_str());
  if (GetParam().exitCode == 2) {
    EXPECT_TRUE(mem.bytes.empty()) << "a usage error writes nothing";
    return;
  }
  if (GetParam().exitCode != 0) return;
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t st = -99;
  // Recovery is allowed so that the clip written with --cut opens as well; it takes the else
  // branch below.
  ulvomxf_file_t* back = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
  ASSERT_NE(back, nullptr);
  uint64_t duration = 0, start = 0;
  ulvomxf_get_clip_duration(back, &duration);
  ulvomxf_get_start_timecode(back, &start);
  if (st == 0) {
    EXPECT_EQ(duration, 3u);
    // 10:01:02:03 at 24 frames a second as a frame count: 601 minutes are 36060 s, plus 2 s is
    // 36062, times 24 plus 3 is 865491.
    EXPECT_EQ(start, ((10u * 60 + 1) * 60 + 2) * 24 + 3);
  } else {
    EXPECT_EQ(st, ULVOMXF_RECOVERY_NEEDED);
  }
  ulvomxf_close(back);
}

// The last row sits on the boundary: at 25 frames a second the frames of a second are numbered 0
// to 24, so :25 is refused.
INSTANTIATE_TEST_SUITE_P(
    Program, SynthProgram,
    ::testing::Values(ToolCase{"ok", "--size 32x16 --frames 3 --rate 24 --audio 2 --start-timecode 10:01:02:03", 0},
                      ToolCase{"cut", "--size 32x16 --frames 3 --rate 24 --cut", 0},
                      ToolCase{"camera_metadata_vbe",
                               "--picture ulvocore-vbe --camera-metadata --size 32x16 --frames 3 --rate 24 --audio 2 "
                               "--start-timecode 10:01:02:03",
                               0},
                      ToolCase{"bad_size", "--size 32", 2},
                      ToolCase{"bad_frames", "--frames -1", 2},
                      ToolCase{"unknown_option", "--colour red", 2},
                      ToolCase{"unknown_kind", "--picture jpeg", 2},
                      ToolCase{"timecode_frame_beyond_rate", "--rate 25 --start-timecode 01:00:00:25", 2}),
    [](const ::testing::TestParamInfo<ToolCase>& i) { return std::string(i.param.name); });

using extool::run;

// A run the writer refuses leaves an earlier file of that name as it was, and nothing beside it.
TEST_F(ClipSynth, FailedRunKeepsTheEarlierFile) {
  // A directory of its own, so that the listing at the end shows nothing but what the tool left
  // there.
  const std::string dir = ::testing::TempDir() + "mxfsynth_keep_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  const std::string path = dir + "/clip.mxf";
  { std::ofstream(path) << "earlier"; }
  // Variable-size pictures cannot have their index in the header partition.
  EXPECT_EQ(runTool("--layout 1 --size 32x16 '" + path + "'"), 1);
  MemoryFile kept = MemoryFile::load(path);
  EXPECT_EQ(std::string(kept.bytes.begin(), kept.bytes.end()), "earlier");
  EXPECT_EQ(runTool("--size 32x16 --frames 2 '" + path + "'"), 0);
  // The seven bytes of the earlier text would fail this, so the successful run did replace the
  // file.
  EXPECT_GT(MemoryFile::load(path).bytes.size(), 1000u);
  // -A lists names that start with a dot too, so a hidden temporary file would show up.
  EXPECT_EQ(run("ls -A '" + dir + "'"), "clip.mxf\n") << "no partial file stays beside the clip";
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

// Another program's reading of the tool's clip: stream kinds, profile, rate, time code and the tones.
TEST_F(ClipSynth, FfmpegReadsTheToolsClip) {
  if (!extool::haveFfmpeg())
    GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
  const std::string path = ::testing::TempDir() + "mxfsynth_ffmpeg_" + std::to_string(getpid()) + ".mxf";
  ASSERT_EQ(runTool("--size 64x32 --frames 6 --rate 50 --audio 2 --tone 750 --start-timecode 02:00:00:10 '" + path + "'"), 0);
  // One line per stream with the values only, split by bars. Fields a stream does not have are
  // left out, which is why the sound lines carry no width or height, and a sound stream has 0/0 as
  // its frame rate.
  EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_name,profile,width,height,r_frame_rate,sample_rate "
                "-of compact=p=0:nk=1 '" + path + "'"),
            "prores|Standard|64|32|50/1\npcm_s24le|unknown|48000|0/0\npcm_s24le|unknown|48000|0/0\n");
  EXPECT_EQ(run("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 '" + path + "'"), "02:00:00:10\n");
  // Only the tone is set, to match --tone 750; the other inputs of the generator rely on the tool
  // and SynthOptions having the same defaults.
  SynthOptions o;
  o.toneHz = 750;
  for (uint32_t s = 0; s < 2; ++s) {
    const std::string pcm = run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:" + std::to_string(s) + " -f s24le -");
    // At 50 frames a second a frame holds 48000 / 50 = 960 samples, so six frames make 5760
    // samples or 17280 bytes.
    Bytes expected(6 * 960 * 3);
    DalvTools::toneSamples(o, s, 0, 6 * 960, expected.data());
    ASSERT_EQ(pcm.size(), expected.size()) << s;
    EXPECT_EQ(Bytes(pcm.begin(), pcm.end()), expected) << s;
  }
  std::remove(path.c_str());
}

// ffmpeg decodes every picture of the kinds it knows, without a complaint.
TEST_F(ClipSynth, FfmpegDecodesEveryPicture) {
  if (!extool::have("ffmpeg"))
    GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  for (const char* kind : {"prores", "mpeg"}) {
    const std::string path = ::testing::TempDir() + "mxfsynth_decode_" + kind + "_" + std::to_string(getpid()) + ".mxf";
    ASSERT_EQ(runTool(std::string("--picture ") + kind + " --size 96x64 --frames 27 --audio 1 '" + path + "'"), 0) << kind;
    // Error output is merged into the listing, so the one string serves both the frame count and
    // the search for complaints.
    const std::string out = run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -f framemd5 - 2>&1");
    std::remove(path.c_str());
    // framemd5 writes one line per frame starting with the stream index 0, after header lines that
    // start with #, so each frame line has a line break in front of it to match.
    size_t frames = 0, pos = 0;
    while ((pos = out.find("\n0,", pos)) != std::string::npos) ++frames, ++pos;
    EXPECT_EQ(frames, 27u) << kind << ":\n" << out;
    // Without its first letter the word matches both Error and error.
    EXPECT_EQ(out.find("rror"), std::string::npos) << kind << ":\n" << out;
  }
}

}  // namespace
