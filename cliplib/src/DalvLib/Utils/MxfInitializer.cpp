#include "DalvLib/MxfInitializer.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "Utils/MxfLibraryState.h"

#include "ulvomxf/status.h"

#include <mutex>

namespace DalvLib {

namespace {

// Start-up configuration, in the order of the record's fields.
constexpr ulvomxf_config_t kConfig = {
    33554432, // static metadata buffer: 32 MiB
    16384,    // builder work buffer
    16777216, // header byte count: 16 MiB
    0,        // no pre-allocated arena
    2,        // clips (used only with an arena)
    10000,    // frames per body partition (used only with an arena)
};

// The callback keeps only the errors, so the library formats no other message (at every level it would
// format each trace line of every key it compares while parsing, for nothing).
constexpr unsigned kLibraryLogLevel = ULVOMXF_LOG_ERROR;

std::mutex gMutex;                                  // guards the two below
int gLiveCount = 0;
MxfLibraryState::InitFunction gInit = &ulvomxf_init;

} // namespace

void MxfLibraryState::logToListener(const char* message, unsigned level)
{
    if (level != ULVOMXF_LOG_ERROR || message == nullptr)
        return;
    DALV_LOG(Error, "MXF Lib error: " << message);
}

void MxfLibraryState::setInitFunction(InitFunction init)
{
    const std::lock_guard lock(gMutex);
    gInit = init != nullptr ? init : &ulvomxf_init;
}

int MxfLibraryState::liveInitializers()
{
    const std::lock_guard lock(gMutex);
    return gLiveCount;
}

MxfInitializer::MxfInitializer()
{
    const std::lock_guard lock(gMutex);
    if (gLiveCount == 0) {
        const ulvomxf_status_t status = gInit(&kConfig);
        if (status != 0)
            DALV_THROW(MXF_ERROR, "ulvomxf_init fails with: " << ulvomxf_strerror(status));
        ulvomxf_log_init(kLibraryLogLevel, &MxfLibraryState::logToListener);
    }
    ++gLiveCount;
}

MxfInitializer::~MxfInitializer()
{
    const std::lock_guard lock(gMutex);
    if (--gLiveCount == 0)
        ulvomxf_exit();
}

} // namespace DalvLib
