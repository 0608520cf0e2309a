/*
 * Converts between older camera structures and MXF metadata records: color space indices and
 * names, 3D LUT containers, look notes, the 4K frame header and the per-frame metadata block.
 * Small tables drive the mapping, and numbers are moved at fixed byte offsets, little endian in
 * the header and mostly big endian in the block and the LUT container. When reading a frame,
 * ulvomxf_dynmeta_legacy_to_dynmeta clears and fills the record first, and
 * ulvomxf_add_4k_legacy_to_dynmeta then adds header values. When writing, the camera type must be
 * in the header before ulvomxf_add_dynmeta_to_4k_legacy reads it.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Checks.h"
#include "core/Bytes.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/legacy.h"
#include "ulvomxf/util.h"

using namespace ulvomxf;

namespace {


constexpr char kPrefix[] = "com.apple.proapps.colorspace.";
// Counts the characters of kPrefix without its terminator, since names are compared and written by
// length. Change both together, and check the name buffer in ulvomxf_lut3d_rdd55_to_legacy as
// well.
constexpr uint32_t kPrefixLength = 29;

// Copies the full 16 bytes of each key, so the stored label is the one from the key table even if
// the caller's choice came from a masked comparison.
void setEncoding(ulvomxf_color_encoding_t* e, const ulvomxf_key_t& primaries, const ulvomxf_key_t& transfer) {
  memcpy(e->primaries_and_white_point, primaries.ul, 16);
  memcpy(e->transfer_function, transfer.ul, 16);
}

// "Tests" a label against a key: masked comparison.
bool same(const uint8_t* ul, const ulvomxf_key_t& key) { return ulvomxf_check_key(ul, &key) == 0; }

// Pairs one index with the primaries and transfer keys it stands for.
struct IndexRow {
  uint32_t index;
  const ulvomxf_key_t* primaries;
  const ulvomxf_key_t* transfer;
};

// Searched by the index field and not by position, because the numbers have gaps: the row for 2 is
// followed by the row for 6.
const IndexRow kIndexRows[] = {
    {0, &ulvomxf_key_itu_r_bt_709_color_primaries, &ulvomxf_key_itu_r_bt_709_transfer_characteristic},
    {1, &ulvomxf_key_p3d65_color_primaries, &ulvomxf_key_gamma_2_6_transfer_characteristic},
    {2, &ulvomxf_key_ulvo_wide_gamut_3_and_d65_white, &ulvomxf_key_ulvo_tonra3},
    {6, &ulvomxf_key_itu_r_bt_2020_color_primaries, &ulvomxf_key_smpte_st_2084_transfer_characteristic},
    {7, &ulvomxf_key_itu_r_bt_2020_color_primaries, &ulvomxf_key_hybrid_log_gamma_oetf_transfer_characteristic},
    {ULVOMXF_LEGACY_COLOR_SPACE_2020, &ulvomxf_key_itu_r_bt_2020_color_primaries,
     &ulvomxf_key_gamma_2_6_transfer_characteristic},
};

struct NameRow {
  const char* name;   // short name accepted when reading
  const char* written;
  const ulvomxf_key_t* primaries;
  const ulvomxf_key_t* transfer;
};

// Rows are tried from top to bottom. The names beginning with "dci." are second spellings that
// lead to the same keys as the row before them; ulvomxf_color_encoding_to_color_space_name writes
// the spelling that begins with "p3.".
const NameRow kNameRows[] = {
    {"rec1886", "rec1886", &ulvomxf_key_itu_r_bt_709_color_primaries, &ulvomxf_key_itu_r_bt_709_transfer_characteristic},
    {"rec2020.d65.gamma24", "rec2020.d65.gamma24", &ulvomxf_key_itu_r_bt_2020_color_primaries,
     &ulvomxf_key_gamma_2_6_transfer_characteristic},
    {"p3.dci.gamma26", "p3.dci.gamma26", &ulvomxf_key_p3dci_color_primaries, &ulvomxf_key_gamma_2_6_transfer_characteristic},
    {"dci.p3.gamma26", "p3.dci.gamma26", &ulvomxf_key_p3dci_color_primaries, &ulvomxf_key_gamma_2_6_transfer_characteristic},
    {"p3.d65.gamma26", "p3.d65.gamma26", &ulvomxf_key_p3d65_color_primaries, &ulvomxf_key_gamma_2_6_transfer_characteristic},
    {"dci.d65.gamma26", "p3.d65.gamma26", &ulvomxf_key_p3d65_color_primaries, &ulvomxf_key_gamma_2_6_transfer_characteristic},
    {"p3.d60.gamma26", "p3.d60.gamma26", &ulvomxf_key_p3d60_color_primaries, &ulvomxf_key_gamma_2_6_transfer_characteristic},
    {"dci.d60.gamma26", "p3.d60.gamma26", &ulvomxf_key_p3d60_color_primaries, &ulvomxf_key_gamma_2_6_transfer_characteristic},
    {"rec2100.d65.hlg", "rec2100.d65.hlg", &ulvomxf_key_itu_r_bt_2020_color_primaries,
     &ulvomxf_key_hybrid_log_gamma_oetf_transfer_characteristic},
    {"rec2100.d65.pq", "rec2100.d65.pq", &ulvomxf_key_itu_r_bt_2020_color_primaries,
     &ulvomxf_key_smpte_st_2084_transfer_characteristic},
};

// The position in this array is the lut_index of the container functions, so reordering the
// entries would change what existing indices mean. Reading turns an index into the text, and
// writing searches the text to get the index back.
const char* const kLutIdentifiers[4] = {"ulvomxf_llk_3d_lut_rec709", "ulvomxf_llk_3d_lut_with_cdl_rec709",
                                        "ulvomxf_llk_3d_lut_master", "ulvomxf_llk_3d_lut_with_cdl_master"};

// Describes what a camera type number implies for the descriptor. The header supplies the number,
// and the remaining sensor facts come from here.
struct SensorRow {
  uint32_t camera_type;
  const char* sensor_name;
  const ulvomxf_key_t* colorimetric;
  float pitch, width, height;
  int generation;  // 0: 2 when header offset 236 holds 2, else 1
  // Chooses between the two scene encodings that setScene can write.
  bool gen4_scene;
};

// Types 4 and 5 carry the same data, so they cannot be told apart once converted: a header of type
// 4 that goes to a descriptor and back comes out as type 5. The sensor names must match the
// strings compared in ulvomxf_rdd55_descriptor_to_4k, or the way back fails.
const SensorRow kSensors[] = {
    {2, "Kavri III", &ulvomxf_key_colorimetric_data_set_k3revc, 8.25f, 28.25f, 18.17f, 0, false},
    {3, "Kavri III K3X", &ulvomxf_key_colorimetric_data_set_k3x, 8.25f, 54.12f, 25.58f, 2, false},
    {4, "Kavri III", &ulvomxf_key_colorimetric_data_set_k3revc_qvnd, 8.25f, 28.25f, 18.17f, 2, false},
    {5, "Kavri III", &ulvomxf_key_colorimetric_data_set_k3revc_qvnd, 8.25f, 28.25f, 18.17f, 2, false},
    {8, "Kavri III K2X", &ulvomxf_key_colorimetric_data_set_k2x, 8.25f, 36.7f, 25.54f, 2, false},
    {9, "Kavri III K2X", &ulvomxf_key_colorimetric_data_set_k2x_qvnd, 8.25f, 36.7f, 25.54f, 2, false},
    {10, "Kavri IV 4:3", &ulvomxf_key_colorimetric_data_set_k4_qvnd, 6.075f, 27.99f, 19.22f, 3, true},
    {11, "Kavri III K3X", &ulvomxf_key_colorimetric_data_set_camera_specific, 8.25f, 54.12f, 25.58f, 3, true},
};

// Takes the 32 bits as a float pattern; the number itself is not converted.
float leFloat(const uint8_t* p) { return floatFromBits(le32(p)); }
void putLeFloat(uint8_t* p, float f) { putLe32(p, bitsFromFloat(f)); }

// Keeps primaries and transfer function of one generation together, so that a mixed pair cannot be
// written here.
void setScene(ulvomxf_color_encoding_t* e, bool gen4) {
  if (gen4)
    setEncoding(e, ulvomxf_key_ulvo_wide_gamut_4_and_d65_white, ulvomxf_key_ulvo_tonra4);
  else
    setEncoding(e, ulvomxf_key_ulvo_wide_gamut_3_and_d65_white, ulvomxf_key_ulvo_tonra3);
}

}  // namespace

extern "C" {

// An index without a row is not an error for the caller: it is logged, the encoding of index 2 is
// filled in and the status is still OK.
ulvomxf_status_t ulvomxf_color_space_index_to_color_encoding(uint32_t index, ulvomxf_color_encoding_t* encoding) {
  ULVOMXF_CHECK_ARGS(encoding);
  for (const IndexRow& r : kIndexRows) {
    if (r.index == index) {
      setEncoding(encoding, *r.primaries, *r.transfer);
      return ULVOMXF_OK;
    }
  }
  ulvomxf_log(ULVOMXF_LOG_ERROR, "color space index 0x%lx unknown, defaulting to TONRA_WIDEGAMUT",
              static_cast<unsigned long>(index));
  setEncoding(encoding, ulvomxf_key_ulvo_wide_gamut_3_and_d65_white, ulvomxf_key_ulvo_tonra3);
  return ULVOMXF_OK;
}

// The transfer function decides the index, and the primaries are mostly checked to log a mismatch.
// With valid pointers the result is always OK and an index is always written, if need be the
// default 2. The mapping loses detail: P3 DCI primaries with Gamma 2.6 give index 1, which
// ulvomxf_color_space_index_to_color_encoding turns into P3 D65.
ulvomxf_status_t ulvomxf_color_encoding_to_color_space_index(const ulvomxf_color_encoding_t* e, uint32_t* index) {
  ULVOMXF_CHECK_ARGS(e && index);
  const uint8_t* p = e->primaries_and_white_point;
  const uint8_t* t = e->transfer_function;
  char prim[36];
  // Copied into a local buffer so that formatting the second label later, within the same log
  // statement, cannot change this text.
  snprintf(prim, sizeof prim, "%s", ulvomxf_ul_pretty_format(p));
  // Gamma 2.6 is the one transfer function shared by several rows, so here the primaries pick the
  // index.
  if (same(t, ulvomxf_key_gamma_2_6_transfer_characteristic)) {
    if (same(p, ulvomxf_key_itu_r_bt_2020_color_primaries)) {
      *index = ULVOMXF_LEGACY_COLOR_SPACE_2020;
    } else if (same(p, ulvomxf_key_p3d65_color_primaries) || same(p, ulvomxf_key_p3dci_color_primaries) ||
               same(p, ulvomxf_key_p3d60_color_primaries)) {
      *index = 1;
    } else {
      ulvomxf_log(ULVOMXF_LOG_ERROR,
                  "unexpected color primaries UL %s with Gamma 2.6 transfer characteristic, assuming 2020 anyways", prim);
      *index = ULVOMXF_LEGACY_COLOR_SPACE_2020;
    }
  } else if (same(t, ulvomxf_key_itu_r_bt_709_transfer_characteristic)) {
    if (!same(p, ulvomxf_key_itu_r_bt_709_color_primaries))
      ulvomxf_log(ULVOMXF_LOG_ERROR,
                  "unexpected color primaries UL %s with BT.709 transfer characteristic, assuming Rec. 709 anyways", prim);
    *index = 0;
  } else if (same(t, ulvomxf_key_hybrid_log_gamma_oetf_transfer_characteristic)) {
    if (!same(p, ulvomxf_key_itu_r_bt_2020_color_primaries))
      ulvomxf_log(ULVOMXF_LOG_ERROR,
                  "unexpected color primaries UL %s with HLG OETF transfer characteristic, assuming 2100_HLG anyways", prim);
    *index = 7;
  } else if (same(t, ulvomxf_key_smpte_st_2084_transfer_characteristic)) {
    if (!same(p, ulvomxf_key_itu_r_bt_2020_color_primaries))
      ulvomxf_log(ULVOMXF_LOG_ERROR,
                  "unexpected color primaries UL %s with ST 2084 transfer characteristic, assuming 2100_PQ anyways", prim);
    *index = 6;
  } else if (same(t, ulvomxf_key_ulvo_tonra3)) {
    if (!same(p, ulvomxf_key_ulvo_wide_gamut_3_and_d65_white))
      ulvomxf_log(ULVOMXF_LOG_ERROR,
                  "unexpected color primaries UL %s with Tonra-V3 transfer characteristic, assuming TONRA_WIDEGAMUT anyways",
                  prim);
    *index = 2;
  } else {
    // Reached by any transfer function not tested above, including ulvomxf_key_ulvo_tonra4, which
    // has no index in kIndexRows.
    ulvomxf_log(ULVOMXF_LOG_ERROR,
                "unexpected color primaries UL %s and/or transfer characteristic UL %s, assuming TONRA_WIDEGAMUT as default",
                prim, ulvomxf_ul_pretty_format(t));
    *index = 2;
  }
  return ULVOMXF_OK;
}

// The name is given by pointer and length and needs no terminator. The prefix is optional: with
// it, a name of 43 bytes ending in "rec2100.d65.pq" is cut to its last 14 bytes, and the same 14
// bytes alone give the same result. An unknown name leaves encoding untouched.
ulvomxf_status_t ulvomxf_color_space_name_to_color_encoding(const char* name, uint32_t length,
                                                            ulvomxf_color_encoding_t* encoding) {
  ULVOMXF_CHECK_ARGS(name && encoding);
  const char* n = name;
  uint32_t len = length;
  // The length is tested first, so memcmp does not read past a name shorter than the prefix.
  if (len >= kPrefixLength && memcmp(n, kPrefix, kPrefixLength) == 0) {
    n += kPrefixLength;
    len -= kPrefixLength;
  }
  for (const NameRow& r : kNameRows) {
    // Comparing over len bytes means a shortened name takes the first row that begins with it. The
    // test for zero matters because memcmp over zero bytes reports equality, and a bare prefix
    // would otherwise match the first row.
    if (len > 0 && len <= strlen(r.name) && memcmp(n, r.name, len) == 0) {
      setEncoding(encoding, *r.primaries, *r.transfer);
      return ULVOMXF_OK;
    }
  }
  char shown[128];
  // The log needs a terminated string, so at most 127 bytes of the original name, prefix included,
  // are copied and closed with a zero.
  const uint32_t cut = length < 127 ? length : 127;
  memcpy(shown, name, cut);
  shown[cut] = '\0';
  ulvomxf_log(ULVOMXF_LOG_ERROR, "color space name %s unknown", shown);
  return ULVOMXF_ERR_INVALID_DATA;
}

// Writes the prefix and the short name without a terminator, and returns the byte count through
// length. The longest result is 29 + 19 = 48 bytes, for "rec2020.d65.gamma24", so name must have
// room for that. Unexpected labels are logged and replaced by a default, and the status stays OK.
ulvomxf_status_t ulvomxf_color_encoding_to_color_space_name(const ulvomxf_color_encoding_t* e, char* name,
                                                            uint32_t* length) {
  ULVOMXF_CHECK_ARGS(e && name && length);
  const uint8_t* p = e->primaries_and_white_point;
  const uint8_t* t = e->transfer_function;
  char prim[36];
  snprintf(prim, sizeof prim, "%s", ulvomxf_ul_pretty_format(p));
  // Stays in force when no transfer function below matches.
  const char* chosen = "rec1886";
  if (same(t, ulvomxf_key_gamma_2_6_transfer_characteristic)) {
    if (same(p, ulvomxf_key_itu_r_bt_2020_color_primaries))
      chosen = "rec2020.d65.gamma24";
    else if (same(p, ulvomxf_key_p3d65_color_primaries))
      chosen = "p3.d65.gamma26";
    else if (same(p, ulvomxf_key_p3dci_color_primaries))
      chosen = "p3.dci.gamma26";
    else if (same(p, ulvomxf_key_p3d60_color_primaries))
      chosen = "p3.d60.gamma26";
    else {
      // Set before the log call, since the message prints the chosen name.
      chosen = "rec2020.d65.gamma24";
      ulvomxf_log(ULVOMXF_LOG_ERROR, "unexpected color primaries UL %s with Gamma 2.6 transfer characteristic, assuming %s anyways",
                  prim, chosen);
    }
  } else if (same(t, ulvomxf_key_itu_r_bt_709_transfer_characteristic)) {
    chosen = "rec1886";
    if (!same(p, ulvomxf_key_itu_r_bt_709_color_primaries))
      ulvomxf_log(ULVOMXF_LOG_ERROR, "unexpected color primaries UL %s with BT.709 transfer characteristic, assuming %s anyways",
                  prim, chosen);
  } else if (same(t, ulvomxf_key_hybrid_log_gamma_oetf_transfer_characteristic)) {
    chosen = "rec2100.d65.hlg";
    if (!same(p, ulvomxf_key_itu_r_bt_2020_color_primaries))
      ulvomxf_log(ULVOMXF_LOG_ERROR, "unexpected color primaries UL %s with HLG OETF transfer characteristic, assuming %s anyways",
                  prim, chosen);
  } else if (same(t, ulvomxf_key_smpte_st_2084_transfer_characteristic)) {
    chosen = "rec2100.d65.pq";
    if (!same(p, ulvomxf_key_itu_r_bt_2020_color_primaries))
      ulvomxf_log(ULVOMXF_LOG_ERROR, "unexpected color primaries UL %s with ST 2084 transfer characteristic, assuming %s anyways",
                  prim, chosen);
  } else {
    ulvomxf_log(ULVOMXF_LOG_ERROR,
                "unexpected color primaries UL %s and/or transfer characteristic UL %s, assuming %s as default", prim,
                ulvomxf_ul_pretty_format(t), chosen);
  }
  const size_t n = strlen(chosen);
  memcpy(name, kPrefix, kPrefixLength);
  memcpy(name + kPrefixLength, chosen, n);
  *length = static_cast<uint32_t>(kPrefixLength + n);
  return ULVOMXF_OK;
}

// The samples start after the 28 header bytes and the name, rounded up to a multiple of four.
// Adding 31 covers the 28 bytes plus 3 for rounding: a name of 43 bytes ends at 71 and gives (43 +
// 31) & ~3 = 72. The caller must make sure that the two length bytes at offset 26 can be read.
uint32_t ulvomxf_ulvo_lut_data_offset_get(const uint8_t* container) {
  if (!container) return 0;
  return (uint32_t{be16(container + 26)} + 31) & ~uint32_t{3};
}

// Uses the same rounding as ulvomxf_ulvo_lut_data_offset_get, and the two must stay in step. Each
// mesh point takes three 16 bit samples, or 6 bytes: 33 mesh points and a name of 36 bytes need 64
// + 33 * 33 * 33 * 6 = 215686 bytes.
uint64_t ulvomxf_ulvo_lut_container_size(uint16_t mesh_points, uint16_t name_length) {
  const uint64_t n = mesh_points;
  return ((uint64_t{name_length} + 31) & ~uint64_t{3}) + n * n * n * 6;
}

// Checks the container's own sizes before following them, then fills the header fields, and copies
// the samples last. The caller owns the sample buffer and must set its pointer and size in lut
// beforehand. After an error, lut may be partly filled.
ulvomxf_status_t ulvomxf_lut3d_legacy_to_rdd55(const uint8_t* c, uint64_t container_length, uint32_t lut_index,
                                               const ulvomxf_color_encoding_t* source_encoding, ulvomxf_lut3d_t* lut) {
  ULVOMXF_CHECK_ARGS(c && source_encoding && lut);
  // The fixed header is 28 bytes long, and the mesh point count and name length read below lie in
  // its last four.
  if (container_length < 28) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: container of %llu bytes too small", __func__,
                static_cast<unsigned long long>(container_length));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint16_t n = be16(c + 24);
  const uint16_t nameLength = be16(c + 26);
  // Widened to 64 bits before multiplying; even 65535 mesh points stay far below the limit, so the
  // size check cannot be fooled by a wrapped product.
  const uint64_t samples = uint64_t{n} * n * n * 6;
  const uint64_t offset = ulvomxf_ulvo_lut_data_offset_get(c);
  // Both tests are needed: the first covers the name bytes read at offset 28, the second the
  // samples after the padding.
  if (uint64_t{28} + nameLength > container_length || offset + samples > container_length) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: 3D LUT of %u mesh points and name of %u bytes exceeds container of %llu bytes",
                __func__, static_cast<unsigned>(n), static_cast<unsigned>(nameLength),
                static_cast<unsigned long long>(container_length));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  lut->scaling_factor = be32(c + 12);
  lut->normalization_gain = floatFromBits(be32(c + 16));
  lut->normalization_offset = floatFromBits(be32(c + 20));
  lut->mesh_points_per_channel = n;
  // States the layout that the copy loop at the end produces: the samples change byte order but
  // keep their sequence.
  memcpy(lut->data_layout, ulvomxf_key_interleaved_16_bit_little_endian_rgb_blue_changes_fastest.ul, 16);
  ulvomxf_status_t st =
      ulvomxf_color_space_name_to_color_encoding(reinterpret_cast<const char*>(c + 28), nameLength, &lut->target_color_encoding);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "failed to map target color space: %ld / %s", static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  // The container names just the target color space, so the source has to come from the caller.
  lut->source_color_encoding = *source_encoding;
  lut->identifier.present = 0;
  // An index above 3 has no text, and the identifier stays absent. A failed conversion is logged
  // and also leaves it absent, without failing the call. ulvomxf_lut3d_rdd55_to_legacy refuses
  // such a LUT, because it needs the identifier to find the index.
  if (lut_index <= 3) {
    st = ulvomxf_cstr_ascii_to_utf16(kLutIdentifiers[lut_index], &lut->identifier.value);
    if (st)
      ulvomxf_log(ULVOMXF_LOG_ERROR, "conversion of LUT 3D identifier failed: %ld (%s)", static_cast<long>(st),
                  ulvomxf_strerror(st));
    else
      lut->identifier.present = 1;
  }
  if (!lut->lut_3d_data.data || lut->lut_3d_data.length < samples) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: buffer size %lu too small for  %lu bytes of 3D LUT", __func__,
                static_cast<unsigned long>(lut->lut_3d_data.length), static_cast<unsigned long>(samples));
    return ULVOMXF_ERR_NO_SPACE;
  }
  // Swaps each 16 bit sample from big to little endian, so the bytes 12 34 become 34 12.
  for (uint64_t i = 0; i < samples; i += 2) putLe16(lut->lut_3d_data.data + i, be16(c + offset + i));
  return ULVOMXF_OK;
}

// Builds the container in c, header first and samples last. Some checks on lut come after the
// header has been written, so the content of c counts only when the result is OK, and the same
// goes for lut_index.
ulvomxf_status_t ulvomxf_lut3d_rdd55_to_legacy(const ulvomxf_lut3d_t* lut, uint32_t* lut_index, uint8_t* c,
                                               uint64_t capacity) {
  ULVOMXF_CHECK_ARGS(lut && lut_index && c);
  // Exactly fits the longest name, 29 bytes of prefix and 19 of short name, which is written
  // without a terminator. A longer entry in the name function needs a larger buffer here.
  char name[48];
  uint32_t nameLength = 0;
  ulvomxf_status_t st = ulvomxf_color_encoding_to_color_space_name(&lut->target_color_encoding, name, &nameLength);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "failed to map target color space: %ld / %s", static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  const uint16_t n = lut->mesh_points_per_channel;
  const uint64_t samples = uint64_t{n} * n * n * 6;
  const uint64_t total = ulvomxf_ulvo_lut_container_size(n, static_cast<uint16_t>(nameLength));
  if (total > capacity) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: container capacity %llu too small for %llu bytes", __func__,
                static_cast<unsigned long long>(capacity), static_cast<unsigned long long>(total));
    return ULVOMXF_ERR_NO_SPACE;
  }
  // Clears the header, the name area and the padding, but not the sample area, which the last loop
  // fills completely. This has to come before the fields below are set.
  memset(c, 0, static_cast<size_t>(total - samples));
  memcpy(c + 28, name, nameLength);
  putBe16(c + 26, static_cast<uint16_t>(nameLength));
  // The first three words differ from the rest: this length and the word at offset 8 are little
  // endian, while the fields from offset 12 on are big endian. The length covers header and name
  // without the padding.
  putLe32(c, 28 + nameLength);
  memcpy(c + 4, "KOLU", 4);
  putLe32(c + 8, 1);
  putBe32(c + 12, lut->scaling_factor);
  putBe32(c + 16, bitsFromFloat(lut->normalization_gain));
  putBe32(c + 20, bitsFromFloat(lut->normalization_offset));
  putBe16(c + 24, n);
  if (lut->identifier.present != 1) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "conversion requires LUT identifier");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The loop at the end merely swaps bytes, so the samples must already be in this layout. A
  // nonzero result from ulvomxf_check_key means the label does not match.
  if (ulvomxf_check_key(lut->data_layout, &ulvomxf_key_interleaved_16_bit_little_endian_rgb_blue_changes_fastest)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "LUT data layout incorrect");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  char id[257];
  st = ulvomxf_utf16_to_cstr_ascii(&lut->identifier.value, id, sizeof id);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "conversion of LUT 3D identifier failed: %ld (%s)", static_cast<long>(st),
                ulvomxf_strerror(st));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  bool found = false;
  // The text must equal one of the four identifiers in full; the container has no field for
  // another one.
  for (uint32_t i = 0; i < 4 && !found; ++i) {
    if (strcmp(id, kLutIdentifiers[i]) == 0) {
      *lut_index = i;
      found = true;
    }
  }
  if (!found) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "unknown LUT 3D identifier: %s", id);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (!lut->lut_3d_data.data || lut->lut_3d_data.length < samples) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: buffer size %lu too small for  %lu bytes of 3D LUT", __func__,
                static_cast<unsigned long>(lut->lut_3d_data.length), static_cast<unsigned long>(samples));
    return ULVOMXF_ERR_NO_SPACE;
  }
  // Reads the name length back from offset 26 of c, which is why that field had to be written
  // earlier.
  const uint32_t offset = ulvomxf_ulvo_lut_data_offset_get(c);
  for (uint64_t i = 0; i < samples; i += 2) putBe16(c + offset + i, le16(lut->lut_3d_data.data + i));
  return ULVOMXF_OK;
}

// The note's length is a big endian 16 bit value at offset 74, and its text starts at offset 76.
// The scene encoding is set to the generation 3 pair in any case, so on a shared record this call
// belongs before ulvomxf_4k_to_rdd55_descriptor, which may choose generation 4. A size of zero is
// valid and means no note.
ulvomxf_status_t ulvomxf_look_file_information_to_rdd55(const uint8_t* block, uint32_t size,
                                                        ulvomxf_color_processing_t* cp) {
  ULVOMXF_CHECK_ARGS(cp && (block || size == 0));
  setScene(&cp->scene_color_encoding, false);
  cp->look_note.present = 0;
  if (size == 0) {
    ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: no look file information, marking look note as empty", __func__);
    return ULVOMXF_OK;
  }
  // Offsets 74 and 75 must exist for the length to be read. It also keeps size - 76 below from
  // wrapping around.
  if (size <= 75) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: data size %lu too small", __func__, static_cast<unsigned long>(size));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  uint32_t length = be16(block + 74);
  if (length == 0) return ULVOMXF_OK;
  // Leaves one byte of the 256 byte buffer for the terminator.
  if (length > 255) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: look note length %lu too big, cutting to %lu", __func__,
                static_cast<unsigned long>(length), 255ul);
    length = 255;
  }
  // A block of 100 bytes that claims a note of 40 gets it cut to the 24 bytes that are really
  // there.
  if (length > size - 76) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: look note length %lu runs past the block, cutting to %lu", __func__,
                static_cast<unsigned long>(length), static_cast<unsigned long>(size - 76));
    length = size - 76;
  }
  char note[256];
  memcpy(note, block + 76, length);
  note[length] = '\0';
  const ulvomxf_status_t st = ulvomxf_cstr_ascii_to_utf16(note, &cp->look_note.value);
  if (st == ULVOMXF_ERR_NO_SPACE) {
    // The record holds 128 characters: keep those rather than lose the note.
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: look note cut to %u characters", __func__, 128u);
  } else if (st) {
    // The note is optional, so a failed conversion leaves it absent and the call still reports OK.
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: conversion of look note failed: %ld (%s)", __func__, static_cast<long>(st),
                ulvomxf_strerror(st));
    return ULVOMXF_OK;
  }
  cp->look_note.present = 1;
  return ULVOMXF_OK;
}

// On success the result is not zero but the number of bytes used, 76 plus the note length. Callers
// must therefore not treat every nonzero value as an error.
ulvomxf_status_t ulvomxf_rdd55_to_look_file_information(const ulvomxf_color_processing_t* cp, uint8_t* block,
                                                        uint32_t size) {
  ULVOMXF_CHECK_ARGS(cp && block);
  if (size <= 75) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: data size %lu too small", __func__, static_cast<unsigned long>(size));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Written first, so that the early returns below leave a block with an empty note and not an old
  // length.
  putBe16(block + 74, 0);
  if (cp->look_note.present != 1) return 76;
  char note[257];
  const ulvomxf_status_t st = ulvomxf_utf16_to_cstr_ascii(&cp->look_note.value, note, sizeof note);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: conversion of look note failed: %ld (%s)", __func__, static_cast<long>(st),
                ulvomxf_strerror(st));
    return 76;
  }
  uint32_t n = static_cast<uint32_t>(strlen(note));
  // The note is shortened to what fits after offset 76: with a size of 80, four characters remain.
  if (76 + n > size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: look note length %lu too big", __func__, static_cast<unsigned long>(n));
    n = size - 76;
  }
  putBe16(block + 74, static_cast<uint16_t>(n));
  memcpy(block + 76, note, n);
  return static_cast<ulvomxf_status_t>(76 + n);
}

// Fills the three subdescriptors from a 4K header; the caller must have created and linked them.
// Version, byte order mark and magic are checked before anything is written, then the camera type
// selects a row of kSensors. Optional fields that the header does not supply are mostly left as
// the caller set them. Bit 0 of flags selects the variant of the picture processing key and the
// texture_applied value.
ulvomxf_status_t ulvomxf_4k_to_rdd55_descriptor(const uint8_t* h, uint32_t flags, ulvomxf_picture_essence_descriptor* d) {
  ULVOMXF_CHECK_ARGS(h && d && d->image_essence_processing_subdescriptor && d->texture_processing_subdescriptor &&
             d->clip_subdescriptor);
  if (le32(h + 12) != 3) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header has invalid version %lu", __func__, static_cast<unsigned long>(le32(h + 12)));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  static constexpr uint8_t kOrder[4] = {0x12, 0x34, 0x56, 0x78};
  if (memcmp(h + 4, kOrder, 4) != 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header has invalid byte order 0x%lx", __func__, static_cast<unsigned long>(le32(h + 4)));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (memcmp(h, "ULVO", 4) != 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header has invalid magic 0x%lx", __func__, static_cast<unsigned long>(le32(h)));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint32_t type = le32(h + 356);
  const SensorRow* row = nullptr;
  for (const SensorRow& r : kSensors)
    if (r.camera_type == type) row = &r;
  // A type without a row ends the call, since sensor data and processing labels cannot be chosen
  // without one.
  if (!row) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle camera type 0x%lx", __func__, static_cast<unsigned long>(type));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  ulvomxf_image_essence_processing_subdescriptor_t* proc = d->image_essence_processing_subdescriptor;
  ulvomxf_texture_processing_subdescriptor_t* tex = d->texture_processing_subdescriptor;
  ulvomxf_clip_subdescriptor_t* clip = d->clip_subdescriptor;
  ulvomxf_sensor_characteristics_t& sensor = clip->sensor_characteristics;
  ulvomxf_color_processing_t& cp = clip->color_processing;

  memcpy(proc->colorimetric_data_set_identifier, row->colorimetric->ul, 16);
  sensor.sensor_pixel_pitch = row->pitch;
  sensor.overall_sensor_dimensions.sensor_width = row->width;
  sensor.overall_sensor_dimensions.sensor_height = row->height;
  ulvomxf_status_t st = ulvomxf_cstr_ascii_to_utf16(row->sensor_name, &sensor.sensor_name);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "conversion of sensor name failed: %ld (%s)", static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  int generation = row->generation;
  // Type 2 is the only row with generation 0, because that camera type alone does not settle the
  // generation.
  if (generation == 0) generation = le32(h + 236) == 2 ? 2 : 1;
  const ulvomxf_key_t* model = generation == 3   ? &ulvomxf_key_image_processing_generation_3
                               : generation == 2 ? &ulvomxf_key_image_processing_generation_2
                                                 : &ulvomxf_key_image_processing_generation_1;
  memcpy(proc->image_processing_model, model->ul, 16);
  const uint32_t checksumType = le32(h + 308);
  // All ones marks the checksum type as not set in the header.
  if (checksumType != 0xFFFFFFFFu) {
    clip->image_checksum_type.present = 1;
    clip->image_checksum_type.value = static_cast<uint8_t>(checksumType);
  }
  if (flags & 1) {
    memcpy(proc->key, ulvomxf_key_picture_essence_processing_subdescriptor.ul, 16);
  } else {
    // This variant of the key always goes with a checksum type, so 1 is filled in when neither the
    // header nor the caller gave one.
    if (clip->image_checksum_type.present != 1) {
      clip->image_checksum_type.present = 1;
      clip->image_checksum_type.value = 1;
    }
    memcpy(proc->key, ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor.ul, 16);
  }
  setScene(&cp.scene_color_encoding, row->gen4_scene);
  const uint16_t left = le16(h + 76), top = le16(h + 78);
  // 0xFFFF marks an unset offset and becomes 0. Taken as a number it would move the rectangle by
  // 65535 pixels.
  sensor.sensor_acquisition_rectangle.left_offset = left == 0xFFFF ? 0 : left;
  sensor.sensor_acquisition_rectangle.top_offset = top == 0xFFFF ? 0 : top;
  sensor.sensor_acquisition_rectangle.width = static_cast<uint16_t>(le32(h + 60));
  sensor.sensor_acquisition_rectangle.height = static_cast<uint16_t>(le32(h + 64));
  sensor.sensor_user_pixel_mask_active = le32(h + 2076) == 1 ? 1 : 0;
  sensor.sensor_user_pixel_mask_data.present = 0;
  cp.white_balance_applied = le32(h + 112) != 0 ? 1 : 0;
  // Each group holds three consecutive floats of 4 bytes: slope at 256, 260 and 264, offset from
  // 268 and power from 280.
  for (int i = 0; i < 3; ++i) {
    cp.cdl_slope[i] = leFloat(h + 256 + 4 * i);
    cp.cdl_offset[i] = leFloat(h + 268 + 4 * i);
    cp.cdl_power[i] = leFloat(h + 280 + 4 * i);
  }
  cp.cdl_saturation = leFloat(h + 252);
  char lookName[33];
  // The header field may use all 32 bytes without a terminator, so the buffer has one byte more to
  // close the string.
  memcpy(lookName, h + 204, 32);
  lookName[32] = '\0';
  if (lookName[0]) {
    st = ulvomxf_cstr_ascii_to_utf16(lookName, &cp.look_file_name.value);
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "conversion of look file name failed: %ld (%s)", static_cast<long>(st),
                  ulvomxf_strerror(st));
      return st;
    }
    cp.look_file_name.present = 1;
  }
  tex->burst_noise_reduction_applied = 0;
  // The key written here tells readers which generation the subdescriptor describes, so u.gen1 is
  // filled only together with the gen1 key.
  if (le32(h + 2520) == 2) {
    memcpy(tex->key, ulvomxf_key_texture_gen2_processing_subdescriptor.ul, 16);
    tex->texture_applied = (flags & 1) ? 1 : 0;
  } else {
    memcpy(tex->key, ulvomxf_key_texture_gen1_processing_subdescriptor.ul, 16);
    const float strength = leFloat(h + 2524);
    // A strength outside 1.0 to 3.5 counts as absent. A NaN fails both comparisons and is dropped
    // as well.
    tex->u.gen1.noise_reduction_strength.present = strength >= 1.0f && strength <= 3.5f ? 1 : 0;
    if (tex->u.gen1.noise_reduction_strength.present) tex->u.gen1.noise_reduction_strength.value = strength;
  }
  tex->temporal_processing_applied = le32(h + 2528) == 1 ? 1 : 0;
  tex->burst_noise_reduction_applied = le32(h + 2536) == 1 ? 1 : 0;
  const uint32_t mirror = le32(h + 200);
  proc->flip.present = 1;
  proc->flop.present = 1;
  // Bit 2 is flop and bit 3 is flip, so a header value of 12 sets both.
  // ulvomxf_rdd55_descriptor_to_4k writes the same bits as 4 and 8.
  proc->flop.value = (mirror >> 2) & 1;
  proc->flip.value = (mirror >> 3) & 1;
  return ULVOMXF_OK;
}

// Writes selected fields into a header that the caller provides, and everything else in it keeps
// its content. The identification bytes are written before the descriptor is checked, so after an
// error the header is only partly updated.
ulvomxf_status_t ulvomxf_rdd55_descriptor_to_4k(const ulvomxf_picture_essence_descriptor* d, uint8_t* h) {
  ULVOMXF_CHECK_ARGS(d && h && d->image_essence_processing_subdescriptor && d->texture_processing_subdescriptor &&
             d->clip_subdescriptor);
  const ulvomxf_image_essence_processing_subdescriptor_t* proc = d->image_essence_processing_subdescriptor;
  const ulvomxf_clip_subdescriptor_t* clip = d->clip_subdescriptor;
  const ulvomxf_sensor_characteristics_t& sensor = clip->sensor_characteristics;
  putLe32(h + 12, 3);
  memcpy(h, "ULVO", 4);
  static constexpr uint8_t kOrder[4] = {0x12, 0x34, 0x56, 0x78};
  memcpy(h + 4, kOrder, 4);
  char name[257];
  ulvomxf_status_t st = ulvomxf_utf16_to_cstr_ascii(&sensor.sensor_name, name, sizeof name);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: conversion of sensor name failed: %ld (%s)", __func__, static_cast<long>(st),
                ulvomxf_strerror(st));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint8_t* cds = proc->colorimetric_data_set_identifier;
  const uint8_t* model = proc->image_processing_model;
  // Wider than the header field, so that -1 can mean "no type found" without clashing with a 32
  // bit value.
  int64_t type = -1;
  // Several types share one sensor name. For "Kavri III" the colorimetric data set separates 2
  // from 5, and 4 is never produced because its row equals that of 5.
  if (strcmp(name, "Kavri III") == 0) {
    if (ulvomxf_ul_identity_check(cds, ulvomxf_key_colorimetric_data_set_k3revc.ul))
      type = 2;
    else if (ulvomxf_ul_identity_check(cds, ulvomxf_key_colorimetric_data_set_k3revc_qvnd.ul))
      type = 5;
    else {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no matching colorimetric data set", __func__);
      return ULVOMXF_ERR_INVALID_DATA;
    }
  } else if (strcmp(name, "Kavri III K3X") == 0) {
    // The K3X types are told apart by the processing model instead: generation 3 gives 11 and
    // generation 2 gives 3. With another model, type stays -1 and the header keeps the type it
    // had.
    if (ulvomxf_ul_identity_check(model, ulvomxf_key_image_processing_generation_3.ul))
      type = 11;
    else if (ulvomxf_ul_identity_check(model, ulvomxf_key_image_processing_generation_2.ul))
      type = 3;
  } else if (strcmp(name, "Kavri III K2X") == 0) {
    if (ulvomxf_ul_identity_check(cds, ulvomxf_key_colorimetric_data_set_k2x.ul))
      type = 8;
    else if (ulvomxf_ul_identity_check(cds, ulvomxf_key_colorimetric_data_set_k2x_qvnd.ul))
      type = 9;
    else {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no matching colorimetric data set", __func__);
      return ULVOMXF_ERR_INVALID_DATA;
    }
  } else if (strcmp(name, "Kavri IV 4:3") == 0) {
    type = 10;
  } else {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle sensor '%s'", __func__, name);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (type >= 0) putLe32(h + 356, static_cast<uint32_t>(type));
  putLe16(h + 76, sensor.sensor_acquisition_rectangle.left_offset);
  putLe16(h + 78, sensor.sensor_acquisition_rectangle.top_offset);
  putLe32(h + 60, sensor.sensor_acquisition_rectangle.width);
  putLe32(h + 64, sensor.sensor_acquisition_rectangle.height);
  // Without a checksum type the header field is left alone and not set to its all ones marker.
  if (clip->image_checksum_type.present == 1) putLe32(h + 308, clip->image_checksum_type.value);
  putLe32(h + 44, d->display_width);
  putLe32(h + 48, d->display_height);
  const ulvomxf_color_processing_t& cp = clip->color_processing;
  if (cp.look_file_name.present == 1) {
    // Zeroed at the start so that the fixed copy of 32 bytes below never takes uninitialised stack
    // content. A name of 32 characters or more fills the field without a terminator.
    char look[257] = {};
    ulvomxf_utf16_to_cstr_ascii(&cp.look_file_name.value, look, sizeof look);
    memcpy(h + 204, look, 32);
  }
  putLe32(h + 112, cp.white_balance_applied ? 1 : 0);
  if (proc->flip.present == 1 || proc->flop.present == 1) {
    // Flop is written first as a plain value, and flip is then added with an OR; in the reverse
    // order the plain write would erase the flip bit.
    if (proc->flop.present == 1 && proc->flop.value) putLe32(h + 200, 4);
    if (proc->flip.present == 1 && proc->flip.value) putLe32(h + 200, le32(h + 200) | 8);
  }
  // Solves aspect ratio = width * squeeze / height for the squeeze. For 2880 x 2160 and an aspect
  // ratio of 8:3 this is 2160 * 8 / (2880 * 3) = 2.0. The products are formed in 64 bits so that
  // they do not wrap.
  const uint64_t num = uint64_t{d->display_height} * static_cast<uint32_t>(d->aspect_ratio.numerator);
  const uint64_t den = uint64_t{d->display_width} * static_cast<uint32_t>(d->aspect_ratio.denominator);
  if (den == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid divisor.", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  putLeFloat(h + 196, static_cast<float>(static_cast<double>(num) / static_cast<double>(den)));
  return ULVOMXF_OK;
}

// Inverse of the squeeze computed at the end of ulvomxf_rdd55_descriptor_to_4k, with the squeeze
// kept to two decimals. A squeeze of 2.0 on 2880 x 2160 gives 576000 / 216000, which reduces to
// 8:3.
ulvomxf_status_t ulvomxf_aspect_ratio_from_4k_legacy(const uint8_t* h, ulvomxf_rational_t* aspect) {
  ULVOMXF_CHECK_ARGS(h && aspect);
  const float squeeze = leFloat(h + 196);
  // Single precision, as the header stores it: 1.3 x 100 gives 130.
  const float scaled = squeeze * 100.0f;
  // Converting a float that is negative, not finite or too large to an integer is undefined in
  // C++, so such values become 0 first. The limit is 2 to the power of 32, which keeps the product
  // with the width within 64 bits.
  const uint64_t s = std::isfinite(scaled) && scaled > 0 && scaled < 4294967296.0f ? static_cast<uint64_t>(scaled) : 0;
  const uint64_t num = uint64_t{le32(h + 44)} * s;
  const uint64_t den = uint64_t{le32(h + 48)} * 100;
  // Euclid's algorithm: when b reaches zero, a holds the greatest common divisor. Reducing by it
  // gives the fraction its best chance to fit into 32 bit fields.
  uint64_t a = num, b = den;
  while (b) {
    const uint64_t t = a % b;
    a = b;
    b = t;
  }
  // The zero tests stand first because the divisions after them would otherwise divide by zero.
  // The divisor a is zero only if both products are.
  if (a == 0 || den == 0 || num / a > UINT32_MAX || den / a > UINT32_MAX) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid divisor.", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  aspect->numerator = static_cast<uint32_t>(num / a);
  aspect->denominator = static_cast<uint32_t>(den / a);
  return ULVOMXF_OK;
}

// A first byte of 0xFF marks the longer field at 1723 as unset, and the shorter one at 1688 is
// used. Pointer and size make the same test, so take both from the same unchanged header.
const uint8_t* ulvomxf_4k_camera_clip_name_ptr(const uint8_t* h) { return h[1723] == 0xFF ? h + 1688 : h + 1723; }
uint32_t ulvomxf_4k_camera_clip_name_size(const uint8_t* h) { return h[1723] == 0xFF ? 24 : 34; }
// Works like the clip name: 11 bytes at 1712, or 8 bytes at 1272 if the first is marked unset.
const uint8_t* ulvomxf_4k_reel_name_ptr(const uint8_t* h) { return h[1712] == 0xFF ? h + 1272 : h + 1712; }
uint32_t ulvomxf_4k_reel_name_size(const uint8_t* h) { return h[1712] == 0xFF ? 8 : 11; }

// Reads the big endian block into r. Fields whose stored value is their absence marker stay
// absent. The checksums flag decides whether checksums are taken over at all, and
// second_lens_layout where the lens distances are found.
ulvomxf_status_t ulvomxf_dynmeta_legacy_to_dynmeta(const uint8_t* b, ulvomxf_dynamic_metadata_t* r, uint32_t checksums,
                                                   uint32_t second_lens_layout) {
  ULVOMXF_CHECK_ARGS(b && r);
  // Makes all optional fields absent at once, so the code below only has to set those it finds. It
  // also wipes values added earlier, which is why ulvomxf_add_4k_legacy_to_dynmeta has to run
  // afterwards.
  memset(r, 0, sizeof *r);
  const uint32_t version = be32(b + 252);
  r->legacy_block_version = version;
  if (checksums) {
    r->image_checksum.present = 1;
    // Copied as raw bytes, with no change of byte order; the writing function does the same, so
    // the checksum survives a round trip.
    memcpy(&r->image_checksum.value, b, 4);
    // From this version on, the word at offset 36 tells whether the secondary checksum is valid.
    // In older blocks it is not consulted.
    if (version >= 0x00020000 && be32(b + 36) != 0) {
      r->secondary_image_checksum.present = 1;
      memcpy(&r->secondary_image_checksum.value, b + 32, 4);
    }
  }
  // The block counts in millionths, so a stored 20000 becomes 20000 / 1000000, or 1/50.
  r->exposure_time = {be32(b + 80), 1000000};
  r->legacy_value_1 = floatFromBits(be32(b + 84));
  const uint32_t rate = be32(b + 96);
  if (rate == 0xFFFFFFFFu) {
    // A denominator of zero stands for an unknown rate. ulvomxf_dynmeta_to_dynmeta_legacy tests
    // for it and then leaves the all ones marker in place.
    r->sensor_sample_rate = {0, 0};
  } else {
    const float f = floatFromBits(rate);
    // The stored float is a thousand times the rate: 24000.0 becomes 24000 / 1000. Values that an
    // unsigned 32 bit integer cannot hold become 0, because converting them would be undefined.
    const uint32_t v = std::isfinite(f) && f >= 0 && f < 4294967296.0f ? static_cast<uint32_t>(f) : 0;
    r->sensor_sample_rate = {v, 1000};
  }
  // A field is taken when it is not its absence marker.
  auto zeroMarked = [&](ulvomxf_opt_u32_t* f, int offset) {
    const uint32_t v = be32(b + offset);
    if (v != 0) *f = {1, v};
  };
  // For fields where zero is a real value, so that all ones has to mark absence.
  auto onesMarked = [&](ulvomxf_opt_u32_t* f, int offset) {
    const uint32_t v = be32(b + offset);
    if (v != 0xFFFFFFFFu) *f = {1, v};
  };
  // Encoder values are 16 bits wide, and their marker is therefore 0xFFFF.
  auto encoder = [&](ulvomxf_opt_u32_t* f, int offset) {
    const uint16_t v = be16(b + offset);
    if (v != 0xFFFF) *f = {1, v};
  };
  // In this layout the focus distance has separate metric and imperial fields at 200 and 204. In
  // the other one a single value at 164 is stored as metric, and ulvomxf_add_4k_legacy_to_dynmeta
  // may later move it to imperial.
  if (second_lens_layout) {
    zeroMarked(&r->focus_distance_metric, 200);
    zeroMarked(&r->focus_distance_imperial, 204);
    if (version >= 0x00020000) {
      zeroMarked(&r->uncompensated_focus_distance_metric, 208);
      zeroMarked(&r->uncompensated_focus_distance_imperial, 212);
      zeroMarked(&r->uncompensated_axial_nominal_focal_length, 148);
      onesMarked(&r->uncompensated_linear_iris, 144);
      zeroMarked(&r->uncompensated_axial_effective_focal_length, 216);
      zeroMarked(&r->uncompensated_entrance_pupil_offset, 220);
    }
  } else {
    zeroMarked(&r->focus_distance_metric, 164);
  }
  zeroMarked(&r->axial_nominal_focal_length, 168);
  onesMarked(&r->linear_iris, 172);
  zeroMarked(&r->axial_effective_focal_length, 192);
  zeroMarked(&r->entrance_pupil_offset, 196);
  encoder(&r->motor_raw_encoder_value_focus, 178);
  encoder(&r->motor_raw_encoder_value_focal_length, 182);
  encoder(&r->motor_raw_encoder_value_iris, 186);
  encoder(&r->lens_raw_encoder_value_focus, 176);
  encoder(&r->lens_raw_encoder_value_focal_length, 180);
  encoder(&r->lens_raw_encoder_value_iris, 184);
  // The marker is tested over all 32 bits, but the angle is the signed lower half in tenths. The
  // word 0x0000FFFF is thus a valid -0.1, while 0xFFFFFFFF means absent.
  if (be32(b + 224) != 0xFFFFFFFFu) r->tilt = {1, static_cast<int16_t>(be16(b + 226)) / 10.0f};
  if (be32(b + 228) != 0xFFFFFFFFu) r->roll = {1, static_cast<int16_t>(be16(b + 230)) / 10.0f};
  memcpy(&r->legacy_value_2, b + 188, 2);
  r->legacy_value_3 = be32(b + 232);
  r->legacy_value_4 = be32(b + 236);
  return ULVOMXF_OK;
}

// Fills the block with ones, then zeroes ranges for which zero is the absence marker. These ranges
// have to agree with the markers used in ulvomxf_dynmeta_legacy_to_dynmeta: 148, 164, 168, 192,
// 196 and 208 to 223. The buffer must hold ULVOMXF_LEGACY_FRAME_BLOCK_SIZE bytes.
ulvomxf_status_t ulvomxf_dynmeta_legacy_invalidate_all(uint8_t* b) {
  ULVOMXF_CHECK_ARGS(b);
  memset(b, 0xFF, ULVOMXF_LEGACY_FRAME_BLOCK_SIZE);
  memset(b + 148, 0, 4);
  memset(b + 164, 0, 8);
  memset(b + 192, 0, 8);
  memset(b + 208, 0, 16);
  return ULVOMXF_OK;
}

// Starts from an invalidated block and writes the fields that r marks as present, so absent ones
// keep their marker. The metric focus distance goes to 164, which is where the reading function
// looks when second_lens_layout is 0.
ulvomxf_status_t ulvomxf_dynmeta_to_dynmeta_legacy(const ulvomxf_dynamic_metadata_t* r, uint8_t* b) {
  ULVOMXF_CHECK_ARGS(r && b);
  ulvomxf_dynmeta_legacy_invalidate_all(b);
  if (r->image_checksum.present == 1) memcpy(b, &r->image_checksum.value, 4);
  if (r->secondary_image_checksum.present == 1) {
    memcpy(b + 32, &r->secondary_image_checksum.value, 4);
    // The reader only asks whether this word is nonzero, so its byte order does not matter.
    putLe32(b + 36, 1);
  } else {
    putLe32(b + 36, 0);
  }
  if (r->exposure_time.denominator)
    putBe32(b + 80, static_cast<uint32_t>(uint64_t{r->exposure_time.numerator} * 1000000 / r->exposure_time.denominator));
  putBe32(b + 84, bitsFromFloat(r->legacy_value_1));
  if (r->sensor_sample_rate.denominator)
    putBe32(b + 96, bitsFromFloat(static_cast<float>(static_cast<double>(r->sensor_sample_rate.numerator) /
                                                     r->sensor_sample_rate.denominator * 1000.0)));
  auto put32 = [&](const ulvomxf_opt_u32_t& f, int offset) {
    if (f.present == 1) putBe32(b + offset, f.value);
  };
  auto put16 = [&](const ulvomxf_opt_u32_t& f, int offset) {
    if (f.present == 1) putBe16(b + offset, static_cast<uint16_t>(f.value));
  };
  put32(r->focus_distance_metric, 164);
  put32(r->uncompensated_focus_distance_metric, 208);
  put32(r->axial_nominal_focal_length, 168);
  put32(r->uncompensated_axial_nominal_focal_length, 148);
  put32(r->linear_iris, 172);
  put32(r->uncompensated_linear_iris, 144);
  put16(r->lens_raw_encoder_value_focus, 176);
  put16(r->motor_raw_encoder_value_focus, 178);
  put16(r->lens_raw_encoder_value_focal_length, 180);
  put16(r->motor_raw_encoder_value_focal_length, 182);
  put16(r->lens_raw_encoder_value_iris, 184);
  put16(r->motor_raw_encoder_value_iris, 186);
  put32(r->axial_effective_focal_length, 192);
  put32(r->uncompensated_axial_effective_focal_length, 216);
  put32(r->entrance_pupil_offset, 196);
  put32(r->uncompensated_entrance_pupil_offset, 220);
  // Stores an angle in tenths, rounded and limited to the 16 bit range: 12.34 becomes 123 and
  // reads back as 12.3.
  auto angle = [&](const ulvomxf_opt_float_t& f, int offset) {
    if (f.present != 1) return;
    const double tenths = std::round(static_cast<double>(f.value) * 10.0);
    const int16_t v = tenths > 32767 ? 32767 : tenths < -32768 ? -32768 : static_cast<int16_t>(tenths);
    // The upper half must be zero. For -0.1 the lower half is 0xFFFF, and with the ones left by
    // the invalidation the whole word would read as absent.
    b[offset] = 0;
    b[offset + 1] = 0;
    putBe16(b + offset + 2, static_cast<uint16_t>(v));
  };
  angle(r->tilt, 224);
  angle(r->roll, 228);
  memcpy(b + 188, &r->legacy_value_2, 2);
  putBe32(b + 232, r->legacy_value_3);
  putBe32(b + 236, r->legacy_value_4);
  putBe32(b + 252, r->legacy_block_version);
  return ULVOMXF_OK;
}

// Adds header values to a record that ulvomxf_dynmeta_legacy_to_dynmeta has already filled, and
// replaces the sample rate and legacy_value_1 found there. Run it once for each filled record,
// because the focus distance is moved and not copied.
ulvomxf_status_t ulvomxf_add_4k_legacy_to_dynmeta(const uint8_t* h, ulvomxf_dynamic_metadata_t* r) {
  ULVOMXF_CHECK_ARGS(h && r);
  // Maps header filter types 0 to 5 to the index of the record. Types 1 and 2 share index 1, and 4
  // and 5 share index 3, so the way back needs the camera type as well.
  static constexpr uint16_t kNdIndex[6] = {0, 1, 1, 2, 3, 3};
  r->color_temperature = static_cast<uint16_t>(le32(h + 92));
  r->tint = leFloat(h + 96);
  r->exposure_index = le32(h + 116);
  const uint16_t nd = le16(h + 904);
  // Guards the table access. An unknown type is logged and recorded as index 0 without a density,
  // and the call goes on.
  if (nd <= 5) {
    r->nd_filter_index = kNdIndex[nd];
    // The header holds the density in thousandths: 600 becomes 0.6.
    r->nd_filter_density = {1, le16(h + 906) / 1000.0f};
  } else {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid ND filter type %u", __func__, static_cast<unsigned>(nd));
    r->nd_filter_density.present = 0;
    r->nd_filter_index = 0;
  }
  r->sensor_sample_rate = {le32(h + 416), 1000};
  r->legacy_value_1 = static_cast<float>(le32(h + 400) / 1000.0);
  // Zero here means that the focus distance is imperial, although the block reader stored it as
  // metric.
  if (le32(h + 884) == 0) {
    r->focus_distance_imperial = {1, r->focus_distance_metric.value};
    r->focus_distance_metric = {0, 0};
  }
  return ULVOMXF_OK;
}

// Reads the camera type at 356 and the word at 780 from h, so both must be set before this call.
// The exposure index, color temperature and filter type are then written.
ulvomxf_status_t ulvomxf_add_dynmeta_to_4k_legacy(const ulvomxf_dynamic_metadata_t* r, uint8_t* h) {
  ULVOMXF_CHECK_ARGS(r && h);
  putLe32(h + 116, r->exposure_index);
  putLe32(h + 92, r->color_temperature);
  const uint32_t type = le32(h + 356);
  const bool nd_family = type == 4 || type == 5 || type == 8 || type == 10;
  const uint16_t option = le16(h + 780);
  // Kept if the camera type has no filter for the index. When read back, it is above 5 and
  // therefore treated as invalid.
  uint16_t nd = 0xFFFF;
  switch (r->nd_filter_index) {
    case 0: nd = 0; break;
    // Undoes kNdIndex with the help of the camera type: index 1 becomes type 2 for the family, and
    // otherwise type 1 if the word at 780 allows it.
    case 1: nd = nd_family ? 2 : (option == 4 || option == 0xFFFF) ? 1 : 0xFFFF; break;
    case 2: nd = nd_family ? 3 : 0xFFFF; break;
    // Index 3 becomes type 4 on cameras 4 and 5, and type 5 on cameras 8 and 10.
    case 3: nd = (type == 4 || type == 5) ? 4 : (type == 8 || type == 10) ? 5 : 0xFFFF; break;
    default: break;
  }
  putLe16(h + 904, nd);
  return ULVOMXF_OK;
}

// Copies per-frame values from the block straight into the header, without going through a record.
// Numbers are turned from big to little endian; checksums and the two bytes at 188 are copied as
// they are.
ulvomxf_status_t ulvomxf_overlay_dynamic_metadata(uint8_t* h, const uint8_t* b) {
  ULVOMXF_CHECK_ARGS(h && b);
  memcpy(h + 312, b, 4);
  // ulvomxf_4k_to_rdd55_descriptor reads this word as the checksum type, so it has to agree with
  // the checksum just copied.
  putLe32(h + 308, 1);
  if (be32(b + 252) == 0x00020000) {
    memcpy(h + 340, b + 36, 4);
    if (be32(b + 36) != 0) memcpy(h + 336, b + 32, 4);
  }
  putLe32(h + 396, be32(b + 80));
  putLe32(h + 888, be32(b + 164));
  putLe32(h + 892, be32(b + 168));
  putLe32(h + 900, be32(b + 172));
  // The three lens encoder values are taken as a set. If all of them carry the marker the header
  // keeps its own, but one valid value is enough to copy all three, markers included.
  if (be16(b + 176) != 0xFFFF || be16(b + 180) != 0xFFFF || be16(b + 184) != 0xFFFF) {
    putLe16(h + 952, be16(b + 176));
    putLe16(h + 956, be16(b + 180));
    putLe16(h + 960, be16(b + 184));
  }
  memcpy(h + 988, b + 188, 2);
  putLe32(h + 1116, be32(b + 224));
  putLe32(h + 1120, be32(b + 228));
  putLe32(h + 100, be32(b + 232));
  putLe32(h + 108, be32(b + 236));
  return ULVOMXF_OK;
}

// Resets a record to neutral values. Optional fields are only marked absent and their old value
// stays behind, so readers must test present first.
ulvomxf_status_t ulvomxf_camera_system_state_invalidate(ulvomxf_dynamic_metadata_t* r) {
  ULVOMXF_CHECK_ARGS(r);
  ulvomxf_opt_float_t* floats[] = {&r->x_coordinate, &r->y_coordinate, &r->tilt, &r->roll, &r->z_coordinate, &r->pan};
  for (ulvomxf_opt_float_t* f : floats) f->present = 0;
  r->coordinate_reference_system.present = 0;
  // A new optional integer field of the record has to be added to this list, or it would keep its
  // old state.
  ulvomxf_opt_u32_t* u32s[] = {&r->focus_distance_metric, &r->focus_distance_imperial, &r->linear_iris,
                               &r->entrance_pupil_offset, &r->axial_nominal_focal_length,
                               &r->axial_effective_focal_length, &r->lens_raw_encoder_value_focus,
                               &r->motor_raw_encoder_value_focus, &r->lens_raw_encoder_value_iris,
                               &r->motor_raw_encoder_value_iris, &r->lens_raw_encoder_value_focal_length,
                               &r->motor_raw_encoder_value_focal_length, &r->uncompensated_focus_distance_metric,
                               &r->uncompensated_focus_distance_imperial, &r->uncompensated_linear_iris,
                               &r->uncompensated_entrance_pupil_offset, &r->uncompensated_axial_nominal_focal_length,
                               &r->uncompensated_axial_effective_focal_length, &r->image_checksum,
                               &r->secondary_image_checksum};
  for (ulvomxf_opt_u32_t* f : u32s) f->present = 0;
  r->optical_image_stabilization.present = 0;
  r->nd_filter_density.present = 0;
  r->anc_count = 0;
  // Nonzero denominators keep these two fractions valid, so ulvomxf_dynmeta_to_dynmeta_legacy
  // writes 1000000 and 1000.0 for them and not the absence markers.
  r->exposure_time = {1, 1};
  r->averaged_frames = 1;
  r->exposure_index = 100;
  r->nd_filter_index = 0;
  r->color_temperature = 5600;
  r->tint = 0.0f;
  r->sensor_sample_rate = {1, 1};
  r->legacy_value_1 = 0.0f;
  r->legacy_value_2 = 0xFF00;
  r->legacy_value_3 = 1;
  r->legacy_value_4 = 1;
  // Below 0x00020000, so a block written from this record is read without a secondary checksum or
  // uncompensated lens values.
  r->legacy_block_version = 0;
  return ULVOMXF_OK;
}

}  // extern "C"
