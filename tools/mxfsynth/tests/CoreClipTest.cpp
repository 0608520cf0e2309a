// ULVOCORE clips of the tool: their pictures, read back from the file, decode through the image
// SDK's core decoder to the scene's codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ClipSynth.h"
#include "CoreFrames.h"
#include "ulvomxf_support/MemoryFile.h"
#include "UlvoImageSdk/UlvoImageSdk.h"
#include "ulvomxf/ulvomxf.h"

namespace {

using namespace UlvoImageSdk;
namespace S = Metadata::Structural;

void put(Metadata::IMetaElement& e, const char* name, SharedPtr<Metadata::IPropertyValue> v) {
  ASSERT_TRUE(e.setProperty(name, std::strlen(name), std::move(v)));
}

SharedPtr<Metadata::IMetaElement> coreDescriptor(uint32_t w, uint32_t h) {
  SharedPtr<Metadata::IMetaElement> e = Metadata::makeMetaElement(S::Elements::ulvoCorePictureTrackDescriptor());
  for (const char* n : {S::Properties::storedWidth(), S::Properties::sampledWidth(), S::Properties::displayWidth(),
                        S::Properties::baseImageStoredWidth(), S::Properties::baseImageSampledWidth()})
    put(*e, n, Metadata::makePropertyValue(w));
  for (const char* n : {S::Properties::storedHeight(), S::Properties::sampledHeight(), S::Properties::displayHeight(),
                        S::Properties::baseImageStoredHeight(), S::Properties::baseImageSampledHeight()})
    put(*e, n, Metadata::makePropertyValue(h));
  for (const char* n : {S::Properties::baseImageSampledXOffset(), S::Properties::baseImageSampledYOffset()})
    put(*e, n, Metadata::makePropertyValue(uint32_t{0}));
  Metadata::IMetaElement* space = e->createSubElement(S::Elements::colorSpace());
  put(*space, S::Properties::colorPrimaries(), Metadata::makePropertyValue("Gamvo4"));
  put(*space, S::Properties::whitePoint(), Metadata::makePropertyValue("D65"));
  put(*space, S::Properties::transferCurve(), Metadata::makePropertyValue("Tonra4"));
  return e;
}

class CoreClip : public ::testing::TestWithParam<DalvTools::SynthPicture> {
 protected:
  static void SetUpTestSuite() {
    ulvomxf_log_init(1, nullptr);
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1 << 20;
    ulvomxf_init(&c);
  }
  void SetUp() override { ASSERT_TRUE(initialize(nullptr, 0, {}, "tests")); }
  void TearDown() override { uninitialize(); }
};

TEST_P(CoreClip, PicturesDecodeToTheScene) {
  DalvTools::SynthOptions o;
  o.picture = GetParam();
  o.width = 64;
  o.height = 32;
  o.frames = 3;
  o.timestamp = {0x07, 0xEA, 12, 15, 6, 0, 0, 0};
  DalvTools::MemorySink sink;
  DalvTools::writeSyntheticClip(o, sink);
  mxfsupport::MemoryFile mem;
  mem.bytes = sink.bytes;
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &st);
  ASSERT_NE(file, nullptr) << ulvomxf_strerror(st);

  SharedPtr<Transform::ITransformFactory> factory = Transform::UlvoCoreDecoder::makeFactory();
  ASSERT_TRUE(factory->setInput(coreDescriptor(o.width, o.height)));
  ASSERT_TRUE(factory->ready()) << factory->ready().msg();
  SharedPtr<const Metadata::IMetaElement> capability;
  ASSERT_TRUE(factory->outputCapability(0, capability));
  SharedPtr<Transform::ITransformAbstraction> abstraction;
  ASSERT_TRUE(factory->createAbstraction(capability.get(), abstraction));
  SharedPtr<Transform::ITransformInstance> instance;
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
    ASSERT_LE(off + len, mem.bytes.size());
    SharedPtr<Platform::IMemoryBlock> block;
    ASSERT_TRUE(memory->alloc(len, block));
    std::memcpy(block->data(), mem.bytes.data() + off, len);
    SharedPtr<Transform::IAsyncSample> sample, out;
    ASSERT_TRUE(Transform::makeSample(f, Types::Rational(25, 1), {}, block, sample));
    const Result r = instance->push(sample, queue.get(), memory.get(), memory.get(), out);
    ASSERT_TRUE(r) << r.msg();
    ASSERT_TRUE(out);
    const std::vector<uint16_t> codes = DalvTools::coreCodes(o.width, o.height, f);
    const auto* decoded = static_cast<const float*>(out->memory()->data());
    int worst = 0;
    for (size_t i = 0; i < codes.size(); ++i)
      worst = std::max(worst, std::abs(int(std::lround(decoded[i] * 4095.0f)) - int(codes[i])));
    EXPECT_LE(worst, 1) << "frame " << f;
  }
  ulvomxf_close(file);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CoreClip,
                         ::testing::Values(DalvTools::SynthPicture::UlvoCore, DalvTools::SynthPicture::UlvoCoreVbe),
                         [](const auto& info) { return info.param == DalvTools::SynthPicture::UlvoCore ? std::string("cbe") : std::string("vbe"); });

}  // namespace
