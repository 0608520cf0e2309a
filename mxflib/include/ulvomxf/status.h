/* Status codes, their texts and the log facility of the MXF library. */
#ifndef ULVOMXF_STATUS_H
#define ULVOMXF_STATUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Functions return 0 on success and a negative code on failure. */
typedef int32_t ulvomxf_status_t;

enum {
  ULVOMXF_OK = 0,
  ULVOMXF_RECOVERY_NEEDED = 1,
  ULVOMXF_ERR_BAD_PARAMETER = -1,
  ULVOMXF_ERR_OUT_OF_RANGE = -2,
  ULVOMXF_ERR_ALLOCATION = -3,
  ULVOMXF_ERR_READ = -4,
  ULVOMXF_ERR_NO_MXF_CONTENT = -5,
  ULVOMXF_ERR_NO_MATCHING_KEY = -6,
  ULVOMXF_ERR_NO_SMPTE_KEY = -7,
  ULVOMXF_ERR_BER = -8,
  ULVOMXF_ERR_INVALID_DATA = -9,
  ULVOMXF_ERR_NOT_INITIALIZED = -10,
  ULVOMXF_ERR_NOT_AVAILABLE = -11,
  ULVOMXF_ERR_NO_SPACE = -12,
  ULVOMXF_ERR_NOT_SUPPORTED = -13,
  ULVOMXF_ERR_WRONG_FILE_MODE = -14,
  ULVOMXF_ERR_INTERNAL = -15,
  ULVOMXF_ERR_BUFFER_BUSY = -16,
  ULVOMXF_ERR_NOT_IMPLEMENTED = -17,
  ULVOMXF_ERR_WRITE = -18,
  ULVOMXF_ERR_ALREADY_INITIALIZED = -19,
  ULVOMXF_ERR_CP_INCOMPLETE = -20,
  ULVOMXF_ERR_RECOVERY_CANCELLED = -22
};

/* Constant text of a status code; "Unknown error code" for 0 and unknown codes. Never fails. */
const char* ulvomxf_strerror(int code);

/* Log levels: a message is emitted when its level is at most the current level (2 by default). */
enum {
  ULVOMXF_LOG_ERROR = 0,
  ULVOMXF_LOG_WARNING = 2,
  ULVOMXF_LOG_INFO = 3,
  ULVOMXF_LOG_DETAIL = 4,
  ULVOMXF_LOG_DEBUG = 5,
  ULVOMXF_LOG_TRACE = 6
};

/* Receives each emitted message (at most 1023 characters) with its level; may be called on any thread
 * that calls into the library. */
typedef void (*ulvomxf_log_callback_t)(const char* message, unsigned level);

/* Sets the level when it is at most 6 (else keeps the level) and always replaces the callback; null
 * writes messages to standard error. At the default level a healthy open logs nothing; warnings
 * name a damaged or unusual file. */
void ulvomxf_log_init(unsigned level, ulvomxf_log_callback_t callback);

/* printf-style message; formatted only when the level is enabled. */
void ulvomxf_log(unsigned level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Version numbers 4.4.16.0; each pointer may be null. Returns 0. */
ulvomxf_status_t ulvomxf_get_lib_version(uint32_t* major, uint32_t* minor, uint32_t* patch, uint32_t* build);

/* Writes "ulvomxf 4.4.16.0": 0, -12 when it does not fit with its terminator, -1 for a null buffer. */
ulvomxf_status_t ulvomxf_version_to_string(char* buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
