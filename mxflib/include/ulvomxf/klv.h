/* KLV coding, label matching, region scans and local-set item access over memory already read.
 * Every length read from the bytes is checked against the region it lies in: a value region returned
 * always lies inside the region given, else the function returns -9. Not found is -6. */
#ifndef ULVOMXF_KLV_H
#define ULVOMXF_KLV_H

#include "ulvomxf/keys.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ULVOMXF_METADATA_VARIANT_LEGACY = 1,
  ULVOMXF_METADATA_VARIANT_XML = 2,
  ULVOMXF_METADATA_VARIANT_RDD55 = 3
};

/* Reads a length from at most `available` bytes. *field_size in/out: 1 to 8 reads that many bytes
 * big-endian; 0 reads BER and returns its field size. -2 for a size above 8, -9 for an invalid BER or
 * too few bytes. */
ulvomxf_status_t ulvomxf_parse_length(const uint8_t* data, uint64_t available, uint64_t* length, uint8_t* field_size);
/* Writes a BER length (at most 8 bytes). *field_size in/out: 0 chooses 1, 2, 4 or 8 bytes; -2 when
 * the field cannot hold the length or the size is 3, 6 or 7. */
ulvomxf_status_t ulvomxf_write_ber_length(uint8_t* destination, uint64_t length, uint8_t* field_size);
/* Writes the fill key and its length; returns 16 + field size or a negative status. */
int64_t ulvomxf_write_filler_header(uint8_t* destination, uint64_t fill_length, uint8_t* field_size);
/* 0 when the 16 bytes match the key under its mask; -7 when the first four differ; -6 otherwise. */
ulvomxf_status_t ulvomxf_check_key(const uint8_t data[16], const ulvomxf_key_t* key);
/* Item length-field size of a local set from key byte 6 (0 = BER); -9 for 0x80 and above. */
ulvomxf_status_t ulvomxf_local_set_length_length_from_ul(const uint8_t set_key[16], uint8_t* length_size);

/* Scans a region KLV by KLV for the first whose key matches. */
ulvomxf_status_t ulvomxf_find_section(ulvomxf_file_t* file, uint8_t** found, const ulvomxf_region_t* region,
                                      const ulvomxf_key_t* key);
/* Like find_section; returns the value region and the BER field size. */
ulvomxf_status_t ulvomxf_find_section_with_len(ulvomxf_file_t* file, ulvomxf_region_t* value, uint8_t* ber_size,
                                               const ulvomxf_region_t* region, const ulvomxf_key_t* key);
ulvomxf_status_t ulvomxf_find_section_of_generation_with_len(ulvomxf_file_t* file, ulvomxf_region_t* value,
                                                             uint8_t* ber_size, const ulvomxf_region_t* region,
                                                             const ulvomxf_key_t* set_key,
                                                             const uint8_t generation_uid[16]);
ulvomxf_status_t ulvomxf_find_section_of_active_generation_with_len(ulvomxf_file_t* file, ulvomxf_region_t* value,
                                                                    uint8_t* ber_size, const ulvomxf_region_t* region,
                                                                    const ulvomxf_key_t* set_key);
ulvomxf_status_t ulvomxf_find_section_of_instance_with_len(ulvomxf_file_t* file, ulvomxf_region_t* value,
                                                           uint8_t* ber_size, const ulvomxf_region_t* region,
                                                           const ulvomxf_key_t* set_key, uint32_t count,
                                                           const uint8_t (*instance_uids)[16]);
/* The header-metadata set with that Instance UID; a null set key accepts any 2-byte-tag local set.
 * found_key (optional) receives a pointer to the set's key. */
ulvomxf_status_t ulvomxf_find_set_by_instance_uid(ulvomxf_file_t* file, const uint8_t instance_uid[16],
                                                  const uint8_t** found_key, const ulvomxf_key_t* set_key,
                                                  ulvomxf_region_t* value);

/* The local tag of the key's item: its default tag, or the primer's tag when use_primer is set. */
ulvomxf_status_t ulvomxf_get_local_tag(ulvomxf_file_t* file, uint8_t tag[2], const ulvomxf_key_t* key, int use_primer);
/* The item (tag, length, value) with that tag; length_size 0 BER, 1 to 8 fixed. */
ulvomxf_status_t ulvomxf_find_local_tag(ulvomxf_file_t* file, uint8_t** item, const ulvomxf_region_t* set,
                                        const uint8_t tag[2], uint8_t length_size);
/* The value region of the key's item; *length_size in/out (0 = BER, then the BER size found). */
ulvomxf_status_t ulvomxf_find_local_tag_via_key(ulvomxf_file_t* file, ulvomxf_region_t* value,
                                                const ulvomxf_region_t* set, const ulvomxf_key_t* key,
                                                uint8_t* length_size, int use_primer);

/* Typed item readers; "optional" forms return 0 with *present cleared when the item is missing. */
ulvomxf_status_t ulvomxf_read_local_tag_bin_via_key(ulvomxf_file_t* file, const ulvomxf_region_t* set,
                                                    const ulvomxf_key_t* key, uint8_t* length_size, int use_primer,
                                                    uint8_t* destination, uint64_t limit, uint64_t* count);
ulvomxf_status_t ulvomxf_read_optional_local_tag_bin_via_key(ulvomxf_file_t* file, const ulvomxf_region_t* set,
                                                             const ulvomxf_key_t* key, uint8_t* length_size,
                                                             int use_primer, uint8_t* destination, uint64_t limit,
                                                             uint64_t* count, uint8_t* present);
ulvomxf_status_t ulvomxf_read_local_tag_fixed_len_bin_via_key(ulvomxf_file_t* file, const ulvomxf_region_t* set,
                                                              const ulvomxf_key_t* key, uint8_t* length_size,
                                                              uint8_t* destination, uint64_t size);
ulvomxf_status_t ulvomxf_read_optional_local_tag_fixed_len_bin_via_key(ulvomxf_file_t* file,
                                                                       const ulvomxf_region_t* set,
                                                                       const ulvomxf_key_t* key, uint8_t* length_size,
                                                                       uint8_t* destination, uint64_t size,
                                                                       uint8_t* present);
ulvomxf_status_t ulvomxf_read_local_tag_rational_via_key(ulvomxf_file_t* file, const ulvomxf_region_t* set,
                                                         const ulvomxf_key_t* key, uint8_t* length_size,
                                                         ulvomxf_rational_t* value);
ulvomxf_status_t ulvomxf_read_optional_local_tag_rational_via_key(ulvomxf_file_t* file, const ulvomxf_region_t* set,
                                                                  const ulvomxf_key_t* key, uint8_t* length_size,
                                                                  ulvomxf_rational_t* value, uint8_t* present);
ulvomxf_status_t ulvomxf_read_local_tag_utf16_string_via_key(ulvomxf_file_t* file, const ulvomxf_region_t* set,
                                                             const ulvomxf_key_t* key, uint8_t* length_size,
                                                             int use_primer, ulvomxf_utf16_string_t* value);
ulvomxf_status_t ulvomxf_read_optional_local_tag_utf16_string_via_key(ulvomxf_file_t* file,
                                                                      const ulvomxf_region_t* set,
                                                                      const ulvomxf_key_t* key, uint8_t* length_size,
                                                                      ulvomxf_utf16_string_t* value,
                                                                      uint8_t* present);

/* Finds the primer pack in the handle's header metadata and keeps its (checked) value. */
ulvomxf_status_t ulvomxf_find_primer_pack(ulvomxf_file_t* file);
/* The UL registered for a tag in a primer-pack value. */
ulvomxf_status_t ulvomxf_find_tag_in_primerpack(const uint8_t** ul, const uint8_t tag[2],
                                                const ulvomxf_region_t* primer_value);
/* Rewrites the tags of a set copied from another file to this file's tags. */
ulvomxf_status_t ulvomxf_remap_local_tags(ulvomxf_file_t* file, ulvomxf_region_t* set,
                                          const ulvomxf_region_t* source_primer_value, uint8_t length_size);
/* This Generation UID of the index-th identification (negative: the last). */
ulvomxf_status_t ulvomxf_find_generation_uid_by_index(ulvomxf_file_t* file, uint8_t generation_uid[16],
                                                      ulvomxf_region_t* identification_set, int64_t index);
ulvomxf_status_t ulvomxf_set_active_generation_index(ulvomxf_file_t* file, int64_t index);
/* The clip descriptive metadata set whose Instance UID is the index-th of the batch. */
ulvomxf_status_t ulvomxf_find_dm_by_index(ulvomxf_file_t* file, const ulvomxf_region_t* batch,
                                          ulvomxf_region_t* value, uint8_t* ber_lengths, int64_t index);
ulvomxf_status_t ulvomxf_detect_metadata_variant(ulvomxf_file_t* file);

/* Checks a batch header (count, element size) against its item: the element size must be
 * `element_size` and 8 + count * size must fit. Returns the count through *count. */
ulvomxf_status_t ulvomxf_batch_check(const ulvomxf_region_t* batch, uint32_t element_size, uint32_t* count);

/* Log bytes in hexadecimal at level 5, 16 per line. */
void ulvomxf_dump_hex(const uint8_t* bytes, uint64_t count);
void ulvomxf_dump_hex_address(const uint8_t* bytes, uint64_t count, uint64_t start_address);

#ifdef __cplusplus
}
#endif

#endif
