#pragma once

namespace DalvLib {

// Ties the MXF library's process-wide start and stop to object lifetime: every object that uses the
// library holds one, constructed before and destroyed after everything else of it. The first live
// initialiser starts the library (MXF_ERROR when that fails), the last one stops it. Any thread.
class MxfInitializer {
public:
    MxfInitializer();
    ~MxfInitializer();
    MxfInitializer(const MxfInitializer&) = delete;
    MxfInitializer& operator=(const MxfInitializer&) = delete;
    MxfInitializer(MxfInitializer&&) = delete;
    MxfInitializer& operator=(MxfInitializer&&) = delete;
};

} // namespace DalvLib
