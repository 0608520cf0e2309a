/*
 * Keeps a process-wide, mutex-guarded set of scratch block addresses, separate from the render
 * block set, so an entry in one says nothing about the other.
 */
#include "platform/ScratchMemory.h"

#include <mutex>
#include <unordered_set>

namespace UlvoImageSdk::Platform::detail {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_set<const void*> blocks;
};

// Never destroyed: blocks may go after the static destructors have run.
Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

} // namespace

void addScratchBlock(const void* bytes)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.blocks.insert(bytes);
}

// Matches the exact address that was added; a pointer into the middle of a block is not found.
// Removing an unlisted address does nothing.
void removeScratchBlock(const void* bytes)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.blocks.erase(bytes);
}

bool isScratchBlock(const void* bytes)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return r.blocks.count(bytes) != 0;
}

} // namespace UlvoImageSdk::Platform::detail
