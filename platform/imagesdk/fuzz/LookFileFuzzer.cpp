// Both look-file parsers over arbitrary bytes; a look they accept writes and reads back the same.
#include "UlvoImageSdk/Look.h"
#include "lookio/LookContainer.h"
#include "metadata/ElementBinary.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Any input bytes may arrive here; the run ends in abort only when a look that was accepted cannot
// be written or read back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace UlvoImageSdk;
    using Look::detail::Container;
    // Both parsers get the same bytes in turn; a refusal by the first still leaves the second to
    // be tried.
    for (const Container kind : {Container::Qvk4, Container::Qvk2}) {
        SharedPtr<Metadata::IMetaElement> look;
        const Result r = kind == Container::Qvk4 ? Look::IO::parseQvk4Look(data, size, look)
                                                 : Look::IO::parseQvk2Look(data, size, look);
        if (!r) {
            continue;
        }
        std::vector<std::uint8_t> file;
        // Looks of either kind are written as Qvk4, so one from parseQvk2Look must fit that
        // container too.
        if (!Look::detail::writeContainer(Container::Qvk4, *look, file)) {
            std::abort();
        }
        SharedPtr<Metadata::IMetaElement> back;
        // The parse stands first because back is dereferenced only after it succeeds.
        if (!Look::IO::parseQvk4Look(file.data(), file.size(), back) || !Metadata::detail::sameTree(*look, *back)) {
            std::abort();
        }
    }
    return 0;
}
