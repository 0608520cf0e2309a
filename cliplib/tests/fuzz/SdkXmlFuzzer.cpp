// SDK XML of a record from arbitrary bytes: the first byte picks the record, the rest is the text.
// Parsing and element conversion must fail with the library's or the SDK's error, nothing else.
#include "DalvLib/ErrorValue.h"
#include "SdkXmlKinds.h"

#include <UlvoImageSdk/Core.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const DalvLibFuzz::XmlReader reader = DalvLibFuzz::kXmlReaders[data[0] % DalvLibFuzz::kXmlReaders.size()];
    try {
        reader(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    } catch (const DalvLib::ErrorValue&) {
    } catch (const UlvoImageSdk::Result&) {
    }
    return 0;
}
