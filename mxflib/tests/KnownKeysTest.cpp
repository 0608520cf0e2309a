/*
 * Checks the table of known keys and the searches over it by label and by item name. Several rows
 * answer for one label, so the tests compare returned pointers and not bytes, which pins down the
 * row that wins. Some cases copy the 16 bytes of a key, change a version or partition byte, and
 * expect the same record back.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ulvomxf_support/KlvBuilder.h"
#include "ulvomxf/klv.h"

TEST(KnownKeys, ListOrderAndRecords) {
  EXPECT_EQ(ulvomxf_known_key_list[0], &ulvomxf_key_header_partition_pack);
  EXPECT_EQ(ulvomxf_known_key_list[3], &ulvomxf_key_primer_pack);
  EXPECT_EQ(ulvomxf_known_key_list[357], &ulvomxf_key_ulvocore_unit_calibration_data);
  // Rows 357 and 550 hold the same pointer, so the list is longer than its 568 distinct records.
  EXPECT_EQ(ulvomxf_known_key_list[550], &ulvomxf_key_ulvocore_unit_calibration_data);
  std::set<const ulvomxf_key_t*> distinct(ulvomxf_known_key_list, ulvomxf_known_key_list + ULVOMXF_KNOWN_KEY_COUNT);
  EXPECT_EQ(distinct.size(), 568u);
  for (const ulvomxf_key_t* k : ulvomxf_known_key_list) {
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(Bytes(k->ul, k->ul + 4), (Bytes{0x06, 0x0e, 0x2b, 0x34})) << k->item_name;
  }
}

TEST(KnownKeys, PrimerPackVersionsMatchFirstRecord) {
  Bytes ul = ulOf(ulvomxf_key_primer_pack);
  EXPECT_EQ(ulvomxf_key_from_ul_get(ul.data()), &ulvomxf_key_primer_pack);
  // Byte 7 carries the label's version; changing it must not change which record answers.
  ul[7] = 0x02;
  EXPECT_EQ(ulvomxf_key_from_ul_get(ul.data()), &ulvomxf_key_primer_pack);
}

TEST(KnownKeys, PartitionPacksMatchMaskedRecords) {
  Bytes body = ulOf(ulvomxf_key_generic_partition_pack);
  body[13] = 0x03;
  body[14] = 0x04;  // body partition, closed complete
  EXPECT_EQ(ulvomxf_key_from_ul_get(body.data()), &ulvomxf_key_generic_partition_pack);
  Bytes header = ulOf(ulvomxf_key_header_partition_pack);
  // Only byte 14 changes, and the header record must still answer, not the generic one.
  header[14] = 0x02;
  EXPECT_EQ(ulvomxf_key_from_ul_get(header.data()), &ulvomxf_key_header_partition_pack);
}

TEST(KnownKeys, NameLookups) {
  EXPECT_EQ(ulvomxf_key_from_item_name_get("Static Track: Descriptive Metadata"), &ulvomxf_key_static_track_dm);
  uint8_t ul[16];
  ASSERT_EQ(ulvomxf_ul_from_item_name_get(ul, "Instance UID"), 0);
  EXPECT_EQ(Bytes(ul, ul + 16), (Bytes{0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x15, 0x02, 0, 0, 0, 0}));
  // Item names compare with case, so a lower-case first letter finds nothing.
  EXPECT_EQ(ulvomxf_ul_from_item_name_get(ul, "instance UID"), ULVOMXF_ERR_NO_MATCHING_KEY);
  EXPECT_EQ(ulvomxf_ul_by_item_name_check(ul, "no such item"), 1);
  EXPECT_EQ(ulvomxf_ul_by_item_name_check(ul, "Instance UID"), 1);
  EXPECT_EQ(ulvomxf_ul_by_item_name_check(ul, "Generation UID"), 0);
  EXPECT_EQ(ulvomxf_key_from_ul_get(nullptr), nullptr);
  EXPECT_EQ(ulvomxf_key_from_item_name_get(nullptr), nullptr);
}

TEST(KnownKeys, SharedValuesAnswerWithEarlierRow) {
  EXPECT_EQ(ulvomxf_key_from_ul_get(ulvomxf_key_this_generation_uid.ul), &ulvomxf_key_this_generation_uid);
  // The label of row 332 is already answered by row 2, so a caller may get back another pointer
  // than the one whose label it passed in.
  EXPECT_EQ(ulvomxf_key_from_ul_get(ulvomxf_known_key_list[332]->ul), ulvomxf_known_key_list[2]);
}

TEST(KnownKeys, PrimerPackIsNoPartitionPack) {
  // Zero means a match. The primer pack must be told apart although bytes 13 and 14 may vary in a
  // partition pack, as the footer below shows.
  EXPECT_NE(ulvomxf_check_key(ulvomxf_key_primerpack.ul, &ulvomxf_key_generic_partition_pack), 0);
  Bytes footer = ulOf(ulvomxf_key_generic_partition_pack);
  footer[13] = 0x04;
  footer[14] = 0x02;
  EXPECT_EQ(ulvomxf_check_key(footer.data(), &ulvomxf_key_generic_partition_pack), 0);
}
