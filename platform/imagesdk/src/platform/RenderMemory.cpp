/*
 * Keeps a process-wide set of render block addresses behind one mutex, so that a bare pointer can
 * be recognised as render memory.
 */
#include "platform/RenderMemory.h"

#include <mutex>
#include <unordered_set>

namespace UlvoImageSdk::Platform::detail {

namespace {

struct Registry {
    std::mutex mutex; // guards blocks
    std::unordered_set<const void*> blocks;
};

// Never destroyed: blocks may go after the static destructors have run.
Registry& registry()
{
    static auto* instance = new Registry;
    return *instance;
}

} // namespace

void addRenderBlock(const void* bytes)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    // A set holds an address once, so a single removal undoes repeated adds. The insertion can
    // throw bad_alloc, which MetalMemoryBlock::create catches.
    r.blocks.insert(bytes);
}

void removeRenderBlock(const void* bytes)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.blocks.erase(bytes);
}

bool isRenderBlock(const void* bytes)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return bytes && r.blocks.count(bytes) != 0;
}

} // namespace UlvoImageSdk::Platform::detail
