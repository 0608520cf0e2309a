#pragma once

#include "ulvomxf/library.h"

// The process-wide state behind MxfInitializer, for tests.
namespace DalvLib::MxfLibraryState {

using InitFunction = ulvomxf_status_t (*)(const ulvomxf_config_t* config);

// Replaces ulvomxf_init (null restores it); only while no initialiser lives.
void setInitFunction(InitFunction init);
int liveInitializers();
// The library's log callback.
void logToListener(const char* message, unsigned level);

} // namespace DalvLib::MxfLibraryState
