// Argument checks of the C entries: each logs the entry's name and returns its status.
#pragma once

#include "ulvomxf/status.h"

// -1 when a condition on the pointers fails.
#define ULVOMXF_CHECK_ARGS(...)                                              \
  do {                                                                       \
    if (!(__VA_ARGS__)) {                                                    \
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", __func__); \
      return ULVOMXF_ERR_BAD_PARAMETER;                                      \
    }                                                                        \
  } while (0)

// A handle opened for reading (and the other pointers): -1 for a null pointer, then the mode status.
#define ULVOMXF_CHECK_READ_FILE(file, ...)                                  \
  do {                                                                      \
    ULVOMXF_CHECK_ARGS((file)__VA_OPT__(&&(__VA_ARGS__)));                  \
    if ((file)->state_flags & ULVOMXF_STATE_WRITE_FILE) {                   \
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no read file", __func__); \
      return ULVOMXF_ERR_WRONG_FILE_MODE;                                   \
    }                                                                       \
  } while (0)

// A handle created for writing.
#define ULVOMXF_CHECK_WRITE_FILE(file, ...)                                  \
  do {                                                                       \
    ULVOMXF_CHECK_ARGS((file)__VA_OPT__(&&(__VA_ARGS__)));                   \
    if (!((file)->state_flags & ULVOMXF_STATE_WRITE_FILE)) {                 \
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no write file", __func__); \
      return ULVOMXF_ERR_WRONG_FILE_MODE;                                    \
    }                                                                        \
  } while (0)

// A handle created for writing that holds its frame-writing session.
#define ULVOMXF_CHECK_WRITE_SESSION(file, ...)                               \
  do {                                                                       \
    ULVOMXF_CHECK_ARGS((file)__VA_OPT__(&&(__VA_ARGS__)));                   \
    if (!((file)->state_flags & ULVOMXF_STATE_WRITE_FILE) || !(file)->ws) {  \
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no write file", __func__); \
      return ULVOMXF_ERR_WRONG_FILE_MODE;                                    \
    }                                                                        \
  } while (0)
