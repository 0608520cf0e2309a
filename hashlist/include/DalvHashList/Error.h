#pragma once
// The one error type of the hash-list library: what failed, naming the file, and where it applies the
// element or line. Thrown inside the library and by its public calls; never crosses a thread silently.

#include <stdexcept>
#include <string>

namespace DalvHashList {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown when the caller's control asked to stop; nothing half-written is left under a final name.
class Cancelled : public Error {
public:
    Cancelled() : Error("Cancelled.") {}
};

} // namespace DalvHashList
