/*
 * Keeps the reference counts that decide when an object deletes itself, and a per-thread text for
 * the latest failure: clearDetail empties it, fail sets it and dalvVTLastErrorDetail reads it.
 */
#include "Object.h"

#include <VideoToolbox/VideoToolbox.h>

namespace DalvVT {

namespace {
thread_local std::string tDetail;
}

Object::~Object() = default;

void Object::retain() const
{
    if (!mImmortal)
        mRefs.fetch_add(1, std::memory_order_relaxed);
}

void Object::release() const
{
    if (mImmortal)
        return;
    if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

long Object::retainCount() const
{
    return mImmortal ? 1 : mRefs.load(std::memory_order_acquire);
}

OSStatus fail(OSStatus status, std::string detail)
{
    try {
        tDetail = std::move(detail);
    } catch (...) {
        // Losing the text is acceptable; the status is still returned.
        tDetail.clear();
    }
    return status;
}

void clearDetail()
{
    tDetail.clear();
}

} // namespace DalvVT

const char* dalvVTLastErrorDetail()
{
    return DalvVT::tDetail.c_str();
}
