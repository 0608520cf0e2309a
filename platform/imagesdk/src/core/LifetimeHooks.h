#pragma once

namespace UlvoImageSdk::detail {

// Called by uninitialize() before it drops the listener, in registration order (each hook
// once); they stop what the library started (executor threads).
void addUninitializeHook(void (*hook)());

} // namespace UlvoImageSdk::detail
