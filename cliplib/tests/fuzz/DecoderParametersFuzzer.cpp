// Decoder parameter documents from arbitrary text: reading fails cleanly or gives a record whose
// written form reads back to an equal record.
#include "DalvLib/Sdk/JsonForm.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace {

template <typename T>
void roundTrip(std::string_view text)
{
    T record;
    try {
        record = DalvLib::Sdk::fromJson<T>(text);
    } catch (const std::exception&) {
        return;
    }
    // A NaN cannot come from JSON text, so the written form must read back equal.
    if (!(DalvLib::Sdk::fromJson<T>(DalvLib::Sdk::toJson(record)) == record))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    roundTrip<DalvLib::Sdk::UlvoRawDecoderParameters>(text);
    roundTrip<DalvLib::Sdk::UlvoCoreDecoderParameters>(text);
    return 0;
}
