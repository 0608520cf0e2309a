// Drives the KLV, primer and local-set functions over arbitrary header-metadata bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/FileInternal.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"

// Runs the KLV, primer and local-set functions on the input as if it were header metadata, without
// opening a file. One static file object is reset for each input and pointed at a copy of the
// bytes; the primer is located first because the tag lookups depend on it. After lookups by
// generation, instance and index, a loop walks the top-level sets, trying typed reads and a tag
// remapping on each local set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ulvomxf_file_t* file = [] {
    ulvomxf_log_init(0, [](const char*, unsigned) {});
    return ulvomxf_file_alloc(nullptr);
  }();
  std::vector<uint8_t> bytes(data, data + size);
  // Clears just the members ahead of static_metadata, so nothing of the previous input remains,
  // including pointers into its freed bytes, while the rest of the object is kept.
  memset(file, 0, offsetof(ulvomxf_file, static_metadata));
  file->arena_slot = -1;
  // The region borrows the vector's memory, so it is valid only until this call returns.
  file->header_region = {bytes.data(), bytes.size()};
  ulvomxf_find_primer_pack(file);

  // The first 16-byte-element batch found in the bytes stands for the identification list.
  ulvomxf_region_t value{};
  uint8_t ber = 0;
  if (ulvomxf_find_section_with_len(file, &value, &ber, &file->header_region, &ulvomxf_key_preface_set) == 0) {
    uint8_t fs = 2;
    ulvomxf_region_t ids{};
    if (ulvomxf_find_local_tag_via_key(file, &ids, &value, &ulvomxf_key_identifications, &fs, 1) == 0)
      file->identifications = ids;
  }
  uint8_t gen[16];
  ulvomxf_find_generation_uid_by_index(file, gen, nullptr, -1);
  ulvomxf_find_generation_uid_by_index(file, gen, nullptr, 0);
  ulvomxf_set_active_generation_index(file, -1);
  ulvomxf_find_section_of_active_generation_with_len(file, &value, &ber, &file->header_region, &ulvomxf_key_preface_set);
  ulvomxf_detect_metadata_variant(file);

  const uint8_t uid[16] = {};
  // An input shorter than 16 bytes has no complete UID to point at, so the zero one is used.
  ulvomxf_find_set_by_instance_uid(file, size >= 16 ? data : uid, nullptr, nullptr, &value);
  // Views the single 16-byte array as a list of UIDs, which matches the count of 1 passed below.
  const uint8_t(*uids)[16] = reinterpret_cast<const uint8_t(*)[16]>(uid);
  ulvomxf_find_section_of_instance_with_len(file, &value, &ber, &file->header_region,
                                            &ulvomxf_key_any_set_using_a_2_byte_local_tag, 1, uids);
  ulvomxf_find_dm_by_index(file, &file->identifications, &value, &ber, 0);

  // Every top-level local set: typed readers and remapping against the file's own primer.
  uint64_t pos = 0;
  // A set needs its 16-byte key and at least one length byte, hence 17.
  while (pos + 17 <= bytes.size()) {
    uint64_t len = 0;
    uint8_t fs = 0;
    if (ulvomxf_parse_length(bytes.data() + pos + 16, bytes.size() - pos - 16, &len, &fs)) break;
    // Subtracting from the size avoids pos + len, which could wrap for a huge 64-bit len. With 40
    // bytes, pos 0 and fs 1, a value of up to 23 bytes passes.
    if (len > bytes.size() - pos - 16 - fs) break;
    ulvomxf_region_t set = {bytes.data() + pos + 16 + fs, len};
    uint8_t ls = 2;
    if (ulvomxf_local_set_length_length_from_ul(bytes.data() + pos, &ls) == 0) {
      // Passed by address, so it is loaded from ls again before each read.
      uint8_t f = ls;
      ulvomxf_utf16_string_t s;
      uint8_t present;
      ulvomxf_read_optional_local_tag_utf16_string_via_key(file, &set, &ulvomxf_key_company_name, &f, &s, &present);
      f = ls;
      ulvomxf_rational_t r;
      ulvomxf_read_optional_local_tag_rational_via_key(file, &set, &ulvomxf_key_index_edit_rate, &f, &r, &present);
      uint8_t buf[64];
      uint64_t n;
      f = ls;
      ulvomxf_read_local_tag_bin_via_key(file, &set, &ulvomxf_key_instance_uid, &f, 1, buf, sizeof buf, &n);
      // Remapping gets a copy, so the walk and the primer, which refer to the original bytes, are
      // not disturbed.
      std::vector<uint8_t> copy(set.data, set.data + set.length);
      ulvomxf_region_t c = {copy.data(), copy.size()};
      ulvomxf_remap_local_tags(file, &c, &file->primer, ls);
    }
    // Moves at least 16 bytes each time, so the loop ends. With fs 1 and len 20 the step is 37.
    pos += 16 + fs + len;
  }
  return 0;
}
