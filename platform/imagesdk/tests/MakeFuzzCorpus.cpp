// Writes the fuzzers' seed corpus: imagesdk_make_fuzz_corpus <xml dir> <binary dir>
#include "ElementTrees.h"
#include "metadata/ElementBinary.h"
#include <fstream>
using namespace UlvoImageSdk; using namespace UlvoImageSdk::Metadata;
static void write(const std::string& path, const void* d, size_t n) { std::ofstream(path, std::ios::binary).write((const char*)d, n); }
int main(int, char** argv) {
  std::string xdir = argv[1], bdir = argv[2];
  auto tree = ImageSdkTest::treeWithEveryKind();
  auto x = to_xml(*tree, false); write(xdir + "/every_kind_compact.xml", x.data(), x.size());
  auto xi = to_xml(*tree, true); write(xdir + "/every_kind_indented.xml", xi.data(), xi.size());
  auto look = makeMetaElement("lookDescriptor");
  ImageSdkTest::set(*look, "description", makePropertyValue("warm"));
  auto* ops = look->createSubElement("operatorList");
  auto* cdl = ops->createSubElement("cdl");
  float sop[] = {1.1f, 1.0f, 0.9f};
  ImageSdkTest::set(*cdl->createSubElement("satNode"), "cdlSaturation", makePropertyValue(1.2f));
  ImageSdkTest::set(*cdl->createSubElement("sopNode"), "cdlSlope", makePropertyValue(Types::FloatArray(sop, 3)));
  auto* lut = ops->createSubElement("lut3d");
  ImageSdkTest::set(*lut, "meshPoints", makePropertyValue(std::uint32_t(2)));
  ImageSdkTest::set(*lut, "scalingFactor", makePropertyValue(std::uint32_t(65535)));
  std::uint16_t data[24]; for (int i = 0; i < 24; ++i) data[i] = (std::uint16_t)(i * 2849);
  ImageSdkTest::set(*lut, "data", makePropertyValue(Types::UInt16Array(data, 24)));
  auto* cs = look->createSubElement("sourceColorSpace");
  ImageSdkTest::set(*cs, "colorPrimaries", makePropertyValue("Gamvo4"));
  ImageSdkTest::set(*cs, "whitePoint", makePropertyValue("D65"));
  ImageSdkTest::set(*cs, "transferCurve", makePropertyValue("Tonra4"));
  auto lx = to_xml(*look, true); write(xdir + "/look.xml", lx.data(), lx.size());
  auto small = makeMetaElement("pixelFormatConverterParameters");
  ImageSdkTest::set(*small, "targetPixelFormat", makePropertyValue("rgba/ushort/interleaved"));
  auto sx = to_xml(*small, false); write(xdir + "/converter.xml", sx.data(), sx.size());
  std::vector<std::uint8_t> b;
  Metadata::detail::encodeElement(*tree, b); write(bdir + "/every_kind.bin", b.data(), b.size());
  b.clear(); Metadata::detail::encodeElement(*look, b); write(bdir + "/look.bin", b.data(), b.size());
  b.clear(); Metadata::detail::encodeElement(*small, b); write(bdir + "/converter.bin", b.data(), b.size());
}
