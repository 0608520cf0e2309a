/*
 * Counts references and deletes the object when the last one is released.
 */
#include "Metal/Object.h"

namespace MTL {

Object* Object::retain()
{
    mRefs.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void Object::release()
{
    // Acquire-release order makes the other owners' writes visible before the destructor runs.
    if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

} // namespace MTL
