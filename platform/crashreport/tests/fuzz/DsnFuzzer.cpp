#include "Dsn.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The service address comes from a configuration file: whatever it holds, an accepted address must
// give a request line and a header without line breaks or blanks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto dsn = Dsn::parse(std::string(reinterpret_cast<const char*>(data), size));
    if (!dsn) {
        return 0;
    }
    const std::string url = dsn->envelopeUrl();
    const std::string header = dsn->authHeader();
    if (url.find_first_of("\r\n \t") != std::string::npos || header.find_first_of("\r\n") != std::string::npos
        || dsn->publicKey().empty()) {
        __builtin_trap();
    }
    return 0;
}
