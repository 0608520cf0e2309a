/*
 * Turns status codes into text, filters and delivers log messages, and reports the library
 * version. A log call formats into a stack buffer and goes to the registered callback or, if there
 * is none, to stderr. Level and callback are shared by the whole process and may change while
 * other threads log.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/Checks.h"
#include "ulvomxf/status.h"

namespace {

struct StatusText {
  int64_t code;
  const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {ULVOMXF_RECOVERY_NEEDED, "Recovery of the file is needed"},
    {ULVOMXF_ERR_BAD_PARAMETER, "Bad parameter in function call"},
    {ULVOMXF_ERR_OUT_OF_RANGE, "Parameter out of range"},
    {ULVOMXF_ERR_ALLOCATION, "Allocation failure"},
    {ULVOMXF_ERR_READ, "Read failure"},
    {ULVOMXF_ERR_NO_MXF_CONTENT, "Could not find valid MXF content"},
    {ULVOMXF_ERR_NO_MATCHING_KEY, "No matching UL key found"},
    {ULVOMXF_ERR_NO_SMPTE_KEY, "No SMPTE UL key at expected position"},
    {ULVOMXF_ERR_BER, "Error while trying to parse BER field"},
    {ULVOMXF_ERR_INVALID_DATA, "Invalid or unexpected data"},
    {ULVOMXF_ERR_NOT_INITIALIZED, "Not initialized"},
    {ULVOMXF_ERR_NOT_AVAILABLE, "Not available"},
    {ULVOMXF_ERR_NO_SPACE, "Not enough space"},
    {ULVOMXF_ERR_NOT_SUPPORTED, "File not supported"},
    {ULVOMXF_ERR_WRONG_FILE_MODE, "Wrong file mode"},
    {ULVOMXF_ERR_INTERNAL, "Internal error in ULVO MXF library"},
    {ULVOMXF_ERR_BUFFER_BUSY, "Buffer is still busy"},
    {ULVOMXF_ERR_NOT_IMPLEMENTED, "Function is not yet implemented"},
    {ULVOMXF_ERR_WRITE, "Error during write"},
    {ULVOMXF_ERR_ALREADY_INITIALIZED, "Module has already been initialized"},
    {ULVOMXF_ERR_CP_INCOMPLETE, "Content Package is incomplete"},
    {ULVOMXF_ERR_RECOVERY_CANCELLED, "Recovery was cancelled"},
};

// Process-wide; atomics so that handles on several threads may log while the level changes.
std::atomic<unsigned> g_level{ULVOMXF_LOG_WARNING};
std::atomic<ulvomxf_log_callback_t> g_callback{nullptr};

constexpr uint32_t kVersion[4] = {4, 4, 16, 0};

}  // namespace

extern "C" {

// Returns string literals, so the pointer stays valid and must not be freed. A code outside the
// table, ULVOMXF_OK included, gets the fallback text.
const char* ulvomxf_strerror(int code) {
  for (const StatusText& s : kStatusTexts)
    if (static_cast<int32_t>(s.code) == code) return s.text;
  return "Unknown error code";
}

// A level above ULVOMXF_LOG_TRACE keeps the current one, so the callback can be changed alone. The
// callback is replaced on every call, and null restores stderr.
void ulvomxf_log_init(unsigned level, ulvomxf_log_callback_t callback) {
  if (level <= ULVOMXF_LOG_TRACE) g_level.store(level);
  g_callback.store(callback);
}

void ulvomxf_log(unsigned level, const char* format, ...) {
  // Higher numbers are more verbose. Testing before formatting keeps suppressed messages cheap.
  if (level > g_level.load(std::memory_order_relaxed) || !format) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut and still terminated; only a negative result drops the
  // message.
  const int n = vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (n < 0) return;
  // Loaded once into cb, so a concurrent ulvomxf_log_init can't make it null between the test and
  // the call.
  if (ulvomxf_log_callback_t cb = g_callback.load())
    cb(message, level);
  else
    fprintf(stderr, "%s\n", message);
}

ulvomxf_status_t ulvomxf_get_lib_version(uint32_t* major, uint32_t* minor, uint32_t* patch, uint32_t* build) {
  if (major) *major = kVersion[0];
  if (minor) *minor = kVersion[1];
  if (patch) *patch = kVersion[2];
  if (build) *build = kVersion[3];
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_version_to_string(char* buffer, uint32_t size) {
  ULVOMXF_CHECK_ARGS(buffer);
  const int n = snprintf(buffer, size, "ulvomxf %u.%u.%u.%u", kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
  if (n < 0) return ULVOMXF_ERR_INVALID_DATA;
  if (static_cast<uint32_t>(n) >= size) {
    if (size) buffer[0] = '\0';
    return ULVOMXF_ERR_NO_SPACE;
  }
  return ULVOMXF_OK;
}

}  // extern "C"
