/* The known-key dictionary: one record per label the library reads or writes. */
#ifndef ULVOMXF_KEYS_H
#define ULVOMXF_KEYS_H

#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes a set's items after its Instance UID into the buffer (advancing it); returns the bytes written
 * or a negative status. */
typedef int64_t (*ulvomxf_set_writer_t)(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* item_context);

typedef struct ulvomxf_key {
  uint8_t ul[16];
  uint8_t mask[16];      /* AND-mask applied to both labels before comparing */
  uint8_t local_tag[2];  /* default local tag, big-endian; 0000 when none */
  int32_t length;        /* value length in bytes, -1 variable */
  uint32_t flags;
  const char* item_name;
  ulvomxf_set_writer_t writer;
} ulvomxf_key_t;

enum {
  ULVOMXF_KEY_FLAG_IDENTIFIER = 0x1,
  ULVOMXF_KEY_FLAG_SIGNED = 0x2,
  ULVOMXF_KEY_FLAG_VARIABLE = 0x8,
  ULVOMXF_KEY_FLAG_STRONG_REF_BATCH = 0x10,
  ULVOMXF_KEY_FLAG_UTF16 = 0x20,
  ULVOMXF_KEY_FLAG_TIMESTAMP = 0x80,
  ULVOMXF_KEY_FLAG_LABEL = 0x100,
  ULVOMXF_KEY_FLAG_BOOLEAN = 0x200,
  ULVOMXF_KEY_FLAG_STRONG_REF = 0x1000,
  ULVOMXF_KEY_FLAG_LENGTH = 0x4000,
  ULVOMXF_KEY_FLAG_POSITION = 0x8000,
  ULVOMXF_KEY_FLAG_SIGNAL_STANDARD = 0x10000,
  ULVOMXF_KEY_FLAG_RATIONAL = 0x20000,
  ULVOMXF_KEY_FLAG_SCANNING_DIRECTION = 0x40000,
  ULVOMXF_KEY_FLAG_VERSION = 0x80000,
  ULVOMXF_KEY_FLAG_FLOAT = 0x400000,
  ULVOMXF_KEY_FLAG_BATCH = 0x800000,
  ULVOMXF_KEY_FLAG_RDD18 = 0x1000000,
  ULVOMXF_KEY_FLAG_ARRAY = 0x2000000,
  ULVOMXF_KEY_FLAG_DM_PAYLOAD = 0x4000000,
  ULVOMXF_KEY_FLAG_TABLE_SET = 0x8000000
};

#define ULVOMXF_KNOWN_KEY_COUNT 569

#define ULVOMXF_KEY(record, name, ul, mask, tag, length, flags, writer) extern const ulvomxf_key_t record;
#define ULVOMXF_KEY_AGAIN(record)
#include "ulvomxf/known_keys.inc"
#undef ULVOMXF_KEY
#undef ULVOMXF_KEY_AGAIN

/* The records in lookup order; one record stands in it twice. */
extern const ulvomxf_key_t* const ulvomxf_known_key_list[ULVOMXF_KNOWN_KEY_COUNT];

/* First record whose UL matches the label under the record's mask, or null. */
const ulvomxf_key_t* ulvomxf_key_from_ul_get(const uint8_t ul[16]);
/* First record whose item name is byte-for-byte equal, or null. */
const ulvomxf_key_t* ulvomxf_key_from_item_name_get(const char* item_name);
/* Copies the UL of the first record with that name: 0, -6 when none, -1 for null arguments. */
ulvomxf_status_t ulvomxf_ul_from_item_name_get(uint8_t ul[16], const char* item_name);
/* 1 when the label matches the first record of that name (or no record has the name), else 0. */
int ulvomxf_ul_by_item_name_check(const uint8_t ul[16], const char* item_name);

#ifdef __cplusplus
}
#endif

#endif
