#pragma once

#include <cstdint>
#include <functional>

// Runs work(n) once for every n below count on up to `workers` threads of its own; when the system refuses
// a thread start, on the threads that started, or on the calling thread when none did. Rethrows the first
// failure of the work once every thread has ended.
void forEachFrame(std::uint32_t count, unsigned workers, const std::function<void(std::uint32_t)>& work);
