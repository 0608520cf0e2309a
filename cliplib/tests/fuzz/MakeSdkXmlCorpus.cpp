// Writes the SDK XML fuzzer's seeds into the folder given: the selector byte, then our own XML of a
// filled record of that kind.
#include "../Metadata/Sdk/SdkRecordSamples.h"
#include "SdkXmlKinds.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

template <typename T>
void write(const std::string& folder, const char* name, std::uint8_t kind, const T& record)
{
    const std::string xml = DalvLib::Sdk::toXml(record);
    std::ofstream out(folder + "/" + name + ".bin", std::ios::binary);
    out.put(static_cast<char>(kind));
    out.write(xml.data(), static_cast<std::streamsize>(xml.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    using namespace DalvLibTest;
    const std::string folder = argv[1];
    write(folder, "raw_descriptor", 0, filledRawDescriptor());
    write(folder, "core_descriptor", 1, filledCoreDescriptor());
    write(folder, "uncompressed_descriptor", 2, filledUncompressedDescriptor());
    write(folder, "raw_parameters", 3, filledRawParameters());
    write(folder, "core_parameters", 4, filledCoreParameters());
    write(folder, "look", 5, filledLook(2, 16));
    write(folder, "converter_parameters", 6, filledConverterParameters());
    write(folder, "raw_capture_set", 7, filledRawCaptureSet());
    write(folder, "core_capture_set", 8, filledCoreCaptureSet());
    write(folder, "uncompressed_capture_set", 9, filledUncompressedCaptureSet());
    return 0;
}
