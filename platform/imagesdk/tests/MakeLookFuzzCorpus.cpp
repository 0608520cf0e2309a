// Writes the look-file fuzzer's seeds: imagesdk_make_look_fuzz_corpus <dir>
#include "LookElements.h"

#include <fstream>
#include <stdexcept>

namespace {

using namespace UlvoImageSdk;
using namespace SdkTest::LookParts;

void save(const std::string& path, const Metadata::IMetaElement& look, bool zorv)
{
    SdkTest::CountingAllocator allocator;
    SharedPtr<Platform::IMemoryBlock> block;
    const Result r = zorv ? Look::IO::createQvk2Look(look, allocator, block) : Look::IO::createQvk4Look(look, allocator, block);
    if (!r) {
        throw std::runtime_error(r.msg());
    }
    const auto bytes = SdkTest::bytesOf(*block);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const std::string dir = argv[1];
    SdkTest::LookElementBuilder qvk4(kTonra4, kTonra4);
    qvk4.description("warm");
    set(qvk4.lut3d(2, identityLut(2)), L::Properties::lutFileName(), Metadata::makePropertyValue("warm.cube"));
    save(dir + "/qvk4.qvk4", *qvk4.look, false);
    SdkTest::LookElementBuilder qvk4c(kTonra4, kRec709);
    qvk4c.cdl({});
    qvk4c.drtPair(identityLut(2), kRec709, identityLut(2), kRec2020Pq, 2);
    save(dir + "/qvk4c.qvk4c", *qvk4c.look, false);
    SdkTest::LookElementBuilder zorv(kTonra3, kRec709);
    zorv.cdl({});
    zorv.lut3d(2, identityLut(2));
    save(dir + "/zorv.zorv", *zorv.look, true);
    return 0;
}
