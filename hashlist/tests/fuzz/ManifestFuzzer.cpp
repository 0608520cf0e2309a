// Reads any bytes as a manifest; what reads is written and read back, and must read the same.
#include "DalvHashList/Error.h"
#include "DalvHashList/Manifest.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    using namespace DalvHashList;
    try {
        const Manifest m = parseManifest({reinterpret_cast<const char*>(data), size}, "fuzz.mhl");
        const Manifest again = parseManifest(manifestXml(m), "again.mhl");
        if (again.entries.size() != m.entries.size()) std::abort();
        for (std::size_t i = 0; i < m.entries.size(); ++i)
            if (again.entries[i].path != m.entries[i].path || !isSafeRelativePath(m.entries[i].path)) std::abort();
    } catch (const Error&) {
    }
    return 0;
}
