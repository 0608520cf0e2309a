/*
 * Turns what recovery found into the reader state of a file handle. Size checks come first, then
 * the delta entries are synthesized, the index slots are joined in one buffer, and the partition
 * table and package layout are filled in. One decision, whether content packages have a constant
 * size, settles the slices and deltas, the essence format and whether frames are addressed by an
 * edit unit size or by index entries.
 */
#include "recover/RecoveryResult.h"

#include <cstdlib>
#include <cstring>

#include "core/Bytes.h"
#include "ulvomxf/util.h"

namespace ulvomxf::recovery {

namespace {

// Synthesized delta entries: system item, picture, one per sound stream, the data stream.
ulvomxf_status_t synthesizeDeltas(ulvomxf_reader_state& rd, const Cp& layout, bool constantSize) {
  // One entry for the system item plus one per stream, so 1 picture, 4 sound and 1 data stream
  // give 7. The limit is tested before put writes into the fixed array.
  const uint32_t count = 1 + rd.video_streams + rd.audio_streams + rd.data_streams;
  if (count > ULVOMXF_MAX_DELTA_ENTRIES) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: too many streams for delta entry array (%u)", "ulvomxf_synthesize_vbe_delta_entry_array", count);
    return ULVOMXF_ERR_NO_SPACE;
  }
  uint32_t i = 0;
  // An entry is 6 bytes: a zero byte, the slice number and a big-endian 32-bit offset inside that
  // slice.
  auto put = [&](uint8_t slice, uint32_t delta) {
    rd.delta[i][0] = 0;
    rd.delta[i][1] = slice;
    putBe32(rd.delta[i] + 2, delta);
    ++i;
  };
  // Variable sizes: sound and data in slice 1 behind the picture; constant sizes: one slice.
  const uint8_t slice = constantSize ? 0 : 1;
  // Offsets count from the start of their slice. Slice 1 begins at the sound, so its base is 0;
  // the single slice begins at the package. With base 0 and sound items of 6000 bytes, the third
  // stream gets 12000.
  const uint32_t base = constantSize ? layout.soundOffset : 0;
  put(0, 0);
  for (uint32_t v = 0; v < rd.video_streams; ++v) put(0, layout.pictureItemOffset);
  for (uint32_t a = 0; a < rd.audio_streams; ++a) put(slice, base + a * layout.soundItemSize);
  for (uint32_t d = 0; d < rd.data_streams; ++d) put(slice, base + layout.soundPartSize);
  rd.delta_count = i;
  return ULVOMXF_OK;
}

}  // namespace

ulvomxf_status_t commit(ulvomxf_file_t* file, Result& r, const Cp& layout, const std::vector<Cp>& frames, uint64_t firstCp,
                        uint64_t grid) {
  ulvomxf_reader_state& rd = file->rd;
  // Triads of constant-size essence (the index partition comes first) are addressed by the edit unit
  // size; every other recording by the copied and synthesized per-frame entries.
  const bool constantSize = (r.triads && !r.partitions.empty() && !hasEssence(r.partitions[0])) || r.singleBodyUnit;
  uint64_t unit = r.singleBodyUnit ? r.singleBodyUnit : layout.end - layout.start;
  if (constantSize) {
    // The last content package may have lost its trailing fill.
    for (const Cp& cp : frames)
      if (cp.end != r.lastEnd && cp.end - cp.start != unit) unit = 0;
    // The edit unit size is stored in 32 bits, and a 0 left by the loop marks a package of another
    // size.
    if (unit == 0 || unit > UINT32_MAX || r.indexDuration == 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: content packages of a constant-size recording differ in size", "ulvomxf_attempt_recovery");
      return ULVOMXF_ERR_INVALID_DATA;
    }
  }
  uint64_t its = r.slots.empty() ? 0 : r.slots[0].size();
  // Slot i is later found at i times the common size, so slots of mixed sizes cannot be joined.
  for (const Bytes& b : r.slots)
    if (b.size() != its) return ULVOMXF_ERR_INTERNAL;
  uint64_t needed = 0;
  if (!mulChecked(its, r.slots.size(), &needed) || needed > (uint64_t{1} << 32)) return ULVOMXF_ERR_NO_SPACE;
  if (r.partitions.size() > file->partition_capacity) return ULVOMXF_ERR_NO_SPACE;
  // An 11-byte entry has no room for the 4-byte slice offset that locates the sound behind a
  // picture of varying size; 11 + 4 gives the 15 tested here.
  if (!constantSize && r.entryLength < 15 && (file->state_flags & ULVOMXF_STATE_HAS_AUDIO) && rd.audio_streams) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index entries without slice offsets in a file with sound", "ulvomxf_attempt_recovery");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint32_t savedDeltaCount = rd.delta_count;
  uint8_t savedDelta[ULVOMXF_MAX_DELTA_ENTRIES][6];
  memcpy(savedDelta, rd.delta, sizeof savedDelta);
  if (ulvomxf_status_t st = synthesizeDeltas(rd, layout, constantSize)) return st;
  if ((file->state_flags & ULVOMXF_STATE_HAS_AUDIO) && rd.audio_streams) {
    const ulvomxf_rational_t sr = rd.sound[0].sample_rate;
    if (ulvomxf_setup_audio_sample_sequence(&rd.audio_sequence, sr.numerator, sr.denominator, rd.edit_rate.numerator,
                                            rd.edit_rate.denominator)) {
      rd.delta_count = savedDeltaCount;
      memcpy(rd.delta, savedDelta, sizeof savedDelta);
      return ULVOMXF_ERR_INVALID_DATA;
    }
  }
  uint8_t* index = nullptr;
  if (file->arena_slot >= 0) {
    if (needed > ULVOMXF_INDEX_BUFFER_SIZE) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index table buffer overflow: %lu + %lu > %lu", "ulvomxf_parse_and_copy_index_table", 0ul,
                  static_cast<unsigned long>(needed), static_cast<unsigned long>(ULVOMXF_INDEX_BUFFER_SIZE));
      return ULVOMXF_ERR_NO_SPACE;
    }
    index = file->index_buffer;
  } else {
    // At least one byte is requested, so null means a failed allocation even when there are no
    // slots.
    index = static_cast<uint8_t*>(calloc(1, needed ? needed : 1));
    if (!index) {
      rd.delta_count = savedDeltaCount;
      memcpy(rd.delta, savedDelta, sizeof savedDelta);
      return ULVOMXF_ERR_ALLOCATION;
    }
  }
  for (size_t i = 0; i < r.slots.size(); ++i) memcpy(index + i * its, r.slots[i].data(), its);
  // A handle without an arena slot owns its index buffer; the old one is released only once the
  // new one is filled.
  if (file->arena_slot < 0) {
    free(file->index_buffer);
    file->index_buffer = index;
  }
  for (size_t i = 0; i < r.partitions.size(); ++i) {
    file->partition_offsets[i] = r.partitions[i].offset;
    file->partition_packs[i] = r.partitions[i].flags;
  }
  file->partition_count = static_cast<uint32_t>(r.partitions.size());
  rd.slice_count = !constantSize && r.entryLength >= 15 ? 1 : 0;
  rd.file_layout = r.triads           ? ULVOMXF_LAYOUT_TRIADS
                   : r.singleBodyUnit ? (r.indexInHeader ? ULVOMXF_LAYOUT_SINGLE_HEADER : ULVOMXF_LAYOUT_SINGLE_BODY)
                                      : ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED;
  rd.essence_format = constantSize ? ULVOMXF_ESSENCE_CBE : ULVOMXF_ESSENCE_VBE;
  if (constantSize) {
    rd.edit_unit_byte_count = static_cast<uint32_t>(unit);
    file->state_flags &= ~ULVOMXF_STATE_INDEX_ENTRIES;
  } else {
    file->state_flags |= ULVOMXF_STATE_INDEX_ENTRIES;
  }
  rd.its_length = its;
  rd.index_buffer_size = needed;
  rd.entry_array_offset = r.entryArrayOffset;
  rd.entry_length = r.entryLength;
  rd.index_duration = r.indexDuration;
  rd.segment_duration = r.indexDuration;
  rd.segment_overhead = r.overhead;
  rd.loaded_first = 0;
  rd.loaded_count = r.slots.size();
  rd.index_initialised = true;
  rd.first_cp_offset = firstCp;
  rd.picture_item_offset = layout.pictureItemOffset;
  rd.picture_delta_index = 1;  // the synthesized deltas start with the system item
  const ulvomxf_picture_essence_descriptor& pd = rd.picture;
  rd.picture_lead = pd.image_start_offset.present ? pd.image_start_offset.value : 0;
  rd.picture_trail = pd.image_end_offset.present ? pd.image_end_offset.value : 0;
  // Bytes from the start of the picture KLV to the picture data: a 16-byte key, a 4-byte length
  // field and a lead of 0 give 20.
  rd.picture_kl_size = 16 + layout.pictureBer + rd.picture_lead;
  rd.picture_length = 0;
  if (constantSize) {
    if (layout.pictureLength < uint64_t{rd.picture_lead} + rd.picture_trail || layout.pictureLength > UINT32_MAX)
      return ULVOMXF_ERR_INVALID_DATA;
    // Lead and trail belong to the KLV value but not to the picture: 250000 bytes with a lead of 0
    // and a trail of 512 leave 249488.
    rd.picture_length = static_cast<uint32_t>(layout.pictureLength - rd.picture_lead - rd.picture_trail);
  }
  rd.sound_kl_size = layout.soundKl;
  rd.sound_item_size = layout.soundItemSize;
  rd.sound_part_size = layout.soundPartSize;
  rd.data_part_size = layout.dataPartSize;
  rd.extended_umid = layout.extendedUmid;
  rd.grid = static_cast<uint32_t>(grid);
  rd.cp_initialised = true;
  // The end of the last package serves as the footer position; keptEnd takes it as the end when no
  // frame is dropped.
  rd.footer_offset = r.lastEnd;
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::recovery
