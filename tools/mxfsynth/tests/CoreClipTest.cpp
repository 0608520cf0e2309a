// ULVOCORE clips of the tool: their pictures, read back from the file, decode through the image
// SDK's core decoder to the scene's codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "ClipSynth.h"
#include "CoreFrames.h"
#include "ulvomxf_support/MemoryFile.h"
#include "UlvoImageSdk/UlvoImageSdk.h"
#include "ulvomxf/ulvomxf.h"

namespace {

using namespace UlvoImageSdk;
namespace S = Metadata::Structural;

// A helper that returns void, as ASSERT requires. A failure ends only this call; the caller
// carries on, but the test is marked as failed.
void put(Metadata::IMetaElement& e, const char* name, SharedPtr<Metadata::IPropertyValue> v) {
  ASSERT_TRUE(e.setProperty(name, std::strlen(name), std::move(v)));
}

// Builds the description the decoder factory needs as its input. Stored, sampled and display sizes
// are all equal and the offsets are zero, so the decoded image covers the whole picture and can be
// indexed directly with the clip's width.
SharedPtr<Metadata::IMetaElement> coreDescriptor(uint32_t w, uint32_t h) {
  SharedPtr<Metadata::IMetaElement> e = Metadata::makeMetaElement(S::Elements::ulvoCorePictureTrackDescriptor());
  for (const char* n : {S::Properties::storedWidth(), S::Properties::sampledWidth(), S::Properties::displayWidth(),
                        S::Properties::baseImageStoredWidth(), S::Properties::baseImageSampledWidth()})
    put(*e, n, Metadata::makePropertyValue(w));
  for (const char* n : {S::Properties::storedHeight(), S::Properties::sampledHeight(), S::Properties::displayHeight(),
                        S::Properties::baseImageStoredHeight(), S::Properties::baseImageSampledHeight()})
    put(*e, n, Metadata::makePropertyValue(h));
  // The zero is typed so that the offsets get the same value type as the sizes above.
  for (const char* n : {S::Properties::baseImageSampledXOffset(), S::Properties::baseImageSampledYOffset()})
    put(*e, n, Metadata::makePropertyValue(uint32_t{0}));
  // The colour space is nested in the descriptor and filled in place. Tonra4 is the curve whose
  // formula the chart test evaluates.
  Metadata::IMetaElement* space = e->createSubElement(S::Elements::colorSpace());
  put(*space, S::Properties::colorPrimaries(), Metadata::makePropertyValue("Gamvo4"));
  put(*space, S::Properties::whitePoint(), Metadata::makePropertyValue("D65"));
  put(*space, S::Properties::transferCurve(), Metadata::makePropertyValue("Tonra4"));
  return e;
}

// The MXF library is set up once for the suite, but the image SDK is started and stopped around
// each test. SDK objects must therefore be gone before TearDown; those of decodeClip are locals
// and end with the call.
class CoreClip : public ::testing::TestWithParam<DalvTools::SynthPicture> {
 protected:
  static void SetUpTestSuite() {
    ulvomxf_log_init(1, nullptr);
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1 << 20;
    ulvomxf_init(&c);
  }
  // A fatal failure here makes googletest skip the test body, so nothing decodes on an SDK that
  // did not start.
  void SetUp() override { ASSERT_TRUE(initialize(nullptr, 0, {}, "tests")); }
  void TearDown() override { uninitialize(); }
};

// Decodes every frame of a clip through the core decoder; each frame's float RGB codes (1.0 the top code) go to seen.
void decodeClip(const DalvTools::SynthOptions& o, const std::function<void(uint64_t, const float*)>& seen) {
  // An ASSERT in this function returns from it without further calls to seen, so the caller's
  // checks may not run for the remaining frames; the test still fails.
  DalvTools::MemorySink sink;
  DalvTools::writeSyntheticClip(o, sink);
  mxfsupport::MemoryFile mem;
  mem.bytes = sink.bytes;
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &st);
  ASSERT_NE(file, nullptr) << ulvomxf_strerror(st);

  SharedPtr<Transform::ITransformFactory> factory = Transform::UlvoCoreDecoder::makeFactory();
  // The steps build on each other: the factory needs its input before it can be ready, offers a
  // capability once it is, makes an abstraction from that capability, and the abstraction creates
  // the instance that decodes.
  ASSERT_TRUE(factory->setInput(coreDescriptor(o.width, o.height)));
  ASSERT_TRUE(factory->ready()) << factory->ready().msg();
  SharedPtr<const Metadata::IMetaElement> capability;
  ASSERT_TRUE(factory->outputCapability(0, capability));
  SharedPtr<Transform::ITransformAbstraction> abstraction;
  ASSERT_TRUE(factory->createAbstraction(capability.get(), abstraction));
  SharedPtr<Transform::ITransformInstance> instance;
  // The same CPU id is used for the instance and the device, so the blocks below can be filled
  // with memcpy and the output read through a plain pointer.
  const Types::UUID cpu = Platform::Cpu::platformId();
  ASSERT_TRUE(abstraction->createInstance(cpu, cpu, cpu, o.frames, instance));
  SharedPtr<Platform::IDevice> device;
  SharedPtr<Platform::IMemoryAllocator> memory;
  SharedPtr<Platform::ICommandQueue> queue;
  ASSERT_TRUE(deviceManager().createDevice(cpu, 0, device));
  ASSERT_TRUE(device->createMemoryAllocator(0, memory));
  ASSERT_TRUE(device->createCommandQueue(queue));

  for (uint64_t f = 0; f < o.frames; ++f) {
    uint64_t off = 0;
    uint32_t len = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(file, f, &off, &len), 0);
    // Checked before the copy, which would otherwise read beyond the clip.
    ASSERT_LE(off + len, mem.bytes.size());
    SharedPtr<Platform::IMemoryBlock> block;
    ASSERT_TRUE(memory->alloc(len, block));
    std::memcpy(block->data(), mem.bytes.data() + off, len);
    SharedPtr<Transform::IAsyncSample> sample, out;
    ASSERT_TRUE(Transform::makeSample(f, Types::Rational(25, 1), {}, block, sample));
    // The decoded sample is expected from the same call that takes the input, so out is checked
    // straight away and nothing is collected after the loop.
    const Result r = instance->push(sample, queue.get(), memory.get(), memory.get(), out);
    ASSERT_TRUE(r) << r.msg();
    ASSERT_TRUE(out);
    // The pointer belongs to out, which ends with this pass of the loop; seen has to use the
    // values during the call and must not keep the pointer.
    seen(f, static_cast<const float*>(out->memory()->data()));
  }
  ulvomxf_close(file);
}

// Compares the decoded values with the codes the scene was drawn from, allowing one 12-bit code of
// difference.
TEST_P(CoreClip, PicturesDecodeToTheScene) {
  DalvTools::SynthOptions o;
  o.picture = GetParam();
  o.width = 64;
  o.height = 32;
  o.frames = 3;
  o.timestamp = {0x07, 0xEA, 12, 15, 6, 0, 0, 0};
  decodeClip(o, [&](uint64_t f, const float* decoded) {
    const std::vector<uint16_t> codes = DalvTools::coreCodes(o.width, o.height, f);
    // Keeps the largest error so that a bad frame gives one message instead of one per value. For
    // example 0.5 x 4095 = 2047.5 rounds to 2048: a scene code of 2047 passes, 2046 does not.
    int worst = 0;
    for (size_t i = 0; i < codes.size(); ++i)
      worst = std::max(worst, std::abs(int(std::lround(decoded[i] * 4095.0f)) - int(codes[i])));
    EXPECT_LE(worst, 1) << "frame " << f;
  });
}

// The exposure chart: fourteen columns, grey patches at -6 to +6 stops from 0.18 decoding to the Tonra4 code of
// their light (the curve's published formula), and the last at the top code.
TEST_P(CoreClip, TheChartDecodesToTheLogCodesOfItsStops) {
  DalvTools::SynthOptions o;
  o.picture = GetParam();
  // 14 columns of 20 pixels.
  o.width = 280;
  o.height = 16;
  o.frames = 2;
  o.chart = true;
  o.timestamp = {0x07, 0xEA, 12, 15, 6, 0, 0, 0};
  const double a = 0.055996, b = 0.0045, c = 0.51654;
  decodeClip(o, [&](uint64_t f, const float* decoded) {
    for (int patch = 0; patch < 14; ++patch) {
      SCOPED_TRACE("frame " + std::to_string(f) + ", patch " + std::to_string(patch));
      // Patch 6 is the 0.18 grey itself: log2(0.18 + 0.0045) is about -2.4383, times a plus c
      // gives 0.380, near code 1556. The last column has no stop value and is expected at 1.0.
      const double expected = patch < 13 ? a * std::log2(0.18 * std::exp2(patch - 6) + b) + c : 1.0;
      // Samples one pixel inside either edge and the middle of a column, for patch 3 at x = 61, 70
      // and 78, in the top and bottom rows. A column that is shifted or smeared shows at the
      // edges. The tolerance is half a code for rounding plus one code for the decoder.
      for (uint32_t x : {patch * 20u + 1u, patch * 20u + 10u, patch * 20u + 18u})
        for (uint32_t y : {0u, 15u})
          for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(decoded[(size_t{y} * o.width + x) * 3 + k], expected, 1.5 / 4095.0) << x << "," << y;
    }
  });
}

// ULVOCORE and uncompressed ULVORAW clips carry the chart; others refuse it.
TEST(CoreClipOptions, TheChartIsRefusedForOtherKinds) {
  // Calls the option check directly, so neither a sink nor the SDK fixture is needed.
  for (DalvTools::SynthPicture kind : {DalvTools::SynthPicture::ProRes, DalvTools::SynthPicture::Vrx}) {
    DalvTools::SynthOptions o;
    o.picture = kind;
    o.chart = true;
    EXPECT_THROW(DalvTools::checkOptions(o), std::invalid_argument);
  }
}

// Runs both tests for each kind. The name function calls anything that is not UlvoCore vbe, so a
// third kind needs a name of its own, as googletest rejects duplicates.
INSTANTIATE_TEST_SUITE_P(Kinds, CoreClip,
                         ::testing::Values(DalvTools::SynthPicture::UlvoCore, DalvTools::SynthPicture::UlvoCoreVbe),
                         [](const auto& info) { return info.param == DalvTools::SynthPicture::UlvoCore ? std::string("cbe") : std::string("vbe"); });

}  // namespace
