// Shared state of the writer: the builder's configuration, the write handle's session and helpers.
#ifndef ULVOMXF_WRITER_INTERNAL_H
#define ULVOMXF_WRITER_INTERNAL_H

#include <cstdint>
#include <memory>
#include <vector>

#include "write/ContentPackageTemplate.h"
#include "core/FileInternal.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/writer.h"
#include "ulvomxf/partition_writer.h"

// One earlier generation of an adopted metadata history: its identification set and colour processing
// metadata set (item bytes as in the source, tags of the source's primer).
struct ulvomxf_adopted_generation {
  uint8_t instance_uid[16];
  std::vector<uint8_t> identification;
  std::vector<uint8_t> metadata;
};

struct ulvomxf_builder_frames;

struct ulvomxf_builder_config {
  uint32_t config_flags = 1;
  uint32_t essence_flags = 0;
  ulvomxf_alignments_t al{512, 512, 0, 0, 1, 1};
  uint32_t layout = 0;
  uint32_t partition_duration = 10;
  uint32_t audio_streams = 0, hw_streams = 0;
  ulvomxf_sound_essence_descriptor_t sound[ULVOMXF_MAX_SOUND_STREAMS] = {};
  bool sound_set[ULVOMXF_MAX_SOUND_STREAMS] = {};
  ulvomxf_sound_channel_label_t labels[ULVOMXF_MAX_SOUND_STREAMS] = {};
  bool label_set[ULVOMXF_MAX_SOUND_STREAMS] = {};
  ulvomxf_picture_essence_descriptor picture{};
  ulvomxf_identification_t identification{};
  uint32_t static_variant = 1, dynamic_variant = 0;
  uint64_t vbe_bit_rate = 0;
  int vbe_constant = 0;
  uint64_t cbe_image_size = 0;
  bool cbe_size_set = false;
  uint32_t metadata_end_used = 0;  // sub-descriptor copies, packed from the end of the metadata buffer
  // derived by the essence configuration
  uint32_t picture_type = 0;
  const ulvomxf_key_t* element = nullptr;
  const ulvomxf_key_t* container = nullptr;
  bool per_frame_entries = false;
  uint8_t index_kind = 0;  // 1 constant-size content packages, 2 per-frame entries
  uint64_t estimate = 0;   // estimated content-package size
  bool system_timecode = false;
  bool picture_start_alignment = false;
  uint8_t slice_count = 0;
  ulvomxf_rational_t edit_rate{0, 0};
  ulvomxf_cp_sizes_t sizes{};
  ulvomxf_audio_sample_sequence_t sequence{};
  uint32_t container_count = 0;
  uint8_t containers[8][16] = {};
  bool multiple_mappings = false;
  // clip and per-frame metadata (BuilderMetadata.cpp)
  ulvomxf_timecode_descriptor_t timecode{};
  uint32_t data_streams = 0;
  ulvomxf_data_essence_descriptor_t data[ULVOMXF_MAX_DATA_STREAMS] = {};
  bool data_set[ULVOMXF_MAX_DATA_STREAMS] = {};
  const uint8_t* udam_label = nullptr;
  bool ptp = false;
  ulvomxf_descriptive_metadata_t dm{};  // payload pointers unset: the payloads are in dm_payloads
  std::vector<uint8_t> dm_payloads;
  uint32_t dm_offsets[ULVOMXF_MAX_DM_ITEMS] = {};
  ulvomxf_identification_list_t adopted{};
  std::vector<ulvomxf_adopted_generation> history;  // ulvomxfb_adopt_metadata_history (MetadataHistory.cpp)
  std::vector<uint8_t> history_primer;              // the source's primer batch (count, size, entries)
  ulvomxf_cp_template_config tplc{};
  ulvomxf_cp_template tpl{};
  // Frame-only handle of the builder-side content-package operations (BuilderFrames.cpp).
  std::shared_ptr<ulvomxf_builder_frames> frames;
};

struct ulvomxf_write_session {
  ulvomxf_builder_config cfg;
  uint32_t kag = 512, align = 512, min_io = 1, segment_duration = 0;
  uint32_t pps = 0;  // partition pack with its fill
  std::vector<uint8_t> header, scratch;
  ulvomxf_media_buffer_t hb{}, sb{}, fb{};
  bool header_busy = false, scratch_busy = false, footer_busy = false;
  bool warned_busy = false, warned_fit = false;
  bool started = false;
  bool creation_set = false, modification_set = false;
  uint64_t position = 0, reserved = 0;
  uint64_t metadata_offset = 0, metadata_length = 0;  // header metadata inside the header block
  uint64_t header_length = 0;                         // header partition with its metadata
  struct Partition {
    uint64_t offset;
    uint32_t body_sid;
  };
  std::vector<Partition> partitions;  // body partitions in file order
  uint64_t essence_start = 0, overhead = 0;
  bool essence_started = false;
  std::vector<uint8_t> kept;            // index segments written so far (layouts 4 and 5)
  std::vector<uint64_t> kept_lengths;
  uint32_t stage = 0;
  uint64_t footer_start = 0, footer_length = 0;
  // Header metadata repeated in the footer, header partition left open (pure linear write, layout 5).
  bool linear = false;
  bool distinguished = false;  // header metadata holds distinguished values (partition status)
  // Layout 5: the index partition of a finished segment is written, its triad not yet.
  bool triad_pending = false;
  bool finalise_called = false;
  uint64_t triad_frame = 0;  // constant sizes: the frame before which the last triad was written
  bool recovered = false;  // a recovered recording closed in place: its header is patched, not rebuilt
  bool closing_index_done = false;
  // Finalisation: the footer as a list of pieces, moved through the footer buffer in write-unit chunks.
  struct FooterPiece {
    std::vector<uint8_t> own;
    const uint8_t* data = nullptr;  // into `kept` when `own` is empty
    uint64_t length = 0;
    uint64_t start = 0;  // offset in the footer
  };
  std::vector<FooterPiece> footer_pieces;
  uint64_t footer_placed = 0;   // footer bytes copied into the footer buffer so far
  uint64_t footer_written = 0;  // footer bytes handed to the write callback
  uint64_t footer_fill = 0;     // bytes in the footer buffer
  uint64_t total_length = 0;
  uint64_t xml_offset = 0, xml_length = 0;  // XML clip metadata in the handle's metadata buffer
  // Streaming file: per segment a header repetition with the previous segment's index.
  bool streaming = false;
  ulvomxf_streaming_md_t live{};  // values of the MXF-Live framework set
};



namespace ulvomxf::writer {

bool alignUp(uint64_t* v, uint32_t a, uint32_t gap);
ulvomxf_builder_config* config(ulvomxf_builder_t* b);
bool isProRes(const uint8_t* coding);
void putBer(uint8_t* p, uint32_t size, uint64_t value);
// The configuration's containers and content-package sizes.
ulvomxf_status_t calculate(ulvomxf_builder_config& c);
// One write of a library buffer; `busy` is set until the write is reported done.
ulvomxf_status_t writeChunk(ulvomxf_file_t* f, ulvomxf_media_buffer_t* buffer, uint64_t position, uint64_t length,
                            bool* busy);
ulvomxf_status_t busy(ulvomxf_write_session& s, const char* fn, const char* which);
// Space reservation through the caller's reserve callback; `need` must fit below the granted size.
ulvomxf_status_t reserve(ulvomxf_file_t* f, uint64_t want, uint64_t need, ulvomxf_status_t failure);
int64_t fillTo(uint8_t* base, uint64_t from, uint64_t to, uint64_t room);
ulvomxf_partition_values_t partitionValues(const ulvomxf_file_t* f);
// The header partition and its metadata into the header buffer; returns the block's length.
int64_t buildHeader(ulvomxf_file_t* f, uint8_t status, uint64_t footer);
// A body partition with the index segment of the pending entries (and, unless last, more essence).
ulvomxf_status_t flushIndex(ulvomxf_file_t* f, bool last);
// A partition pack with these values followed by the header metadata, padded to alignment_size, at
// `base`; returns the length (header byte count set in the pack).
int64_t buildMetadataPartition(ulvomxf_file_t* f, uint8_t* base, uint64_t room, ulvomxf_partition_values_t v);
// Partition status by kind and whether the partition holds header metadata.
uint8_t partitionStatus(const ulvomxf_file_t* f, uint8_t kind, bool metadata);
// Layout 5: a header repetition and, unless last, the partition that opens the next segment's essence.
ulvomxf_status_t flushTriad(ulvomxf_file_t* f, bool last);
// Streaming files: a body partition with a header repetition and the index of the finished segment,
// followed by the next segment's essence.
ulvomxf_status_t flushStream(ulvomxf_file_t* f);
// The builder's sizes and content-package template, calculated and built on first use.
ulvomxf_status_t builderTemplate(ulvomxf_builder_t* b);
// File creation shared by ulvomxf_file_create and ulvomxf_stream_create (`fn` names the caller in logs).
ulvomxf_file_t* createFile(ulvomxf_builder_t* b, const uint8_t umid[32], ulvomxf_status_t* status, bool streaming,
                           const char* fn);
// The streaming part of file creation: layout check, flags, segment duration rule.
ulvomxf_status_t streamingCreate(ulvomxf_file_t* f, const char* fn);
// Layout 5, at buffer offset `at` (file offset position + at): for constant sizes a partition with the
// index segment, then the partition that opens the essence, each padded to alignment_size. Returns the
// end offset; *index (0 without) and *essence receive the partitions' file offsets.
int64_t openSegment(ulvomxf_file_t* f, uint8_t* base, uint64_t room, uint64_t at, uint64_t previous, uint64_t* index,
                    uint64_t* essence);
// The partitions due before the next content package (index partition, triad); -16 changes nothing.
ulvomxf_status_t insertPartitions(ulvomxf_file_t* f);
// Bytes of an index table segment with these delta entries and `entries` elements of `entrySize`.
uint64_t indexSegmentLength(uint32_t deltas, uint32_t entrySize, uint64_t entries);
// The footer buffer's write is done (released once finalisation is complete).
void footerWriteDone(ulvomxf_file_t* f);
// The recovered header partition patched with the final values, written back at offset 0.
ulvomxf_status_t writeRecoveredHeader(ulvomxf_file_t* f);
void nowTimestamp(uint8_t out[8]);
// Metadata part of the essence configuration: data stream and data part size, then the container list.
ulvomxf_status_t metadataSizes(ulvomxf_builder_config& c);
void metadataContainers(ulvomxf_builder_config& c);
// The header metadata holds distinguished values (partition statuses 1 and 2 instead of 4): chosen by
// the distinguished-values flag, else with per-frame data items.
bool distinguishedValues(const ulvomxf_builder_config& c);
// Metadata part of file creation: timecode, data stream, adopted identifications, descriptive metadata,
// content-package template with the package UMID.
ulvomxf_status_t metadataCreate(ulvomxf_file_t* f);
// The content-package template into the caller's content package (header at 0, data part at `at`).
ulvomxf_status_t putTemplateHeader(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp);
// The identification sets: adopted records (7 + 2i), then this generation's (7 + 2n); the UID counter after them.
int64_t writeIdentifications(ulvomxf_file_t* f, ulvomxf_wbuffer_t* m);
// Adopted metadata history: identification UIDs for the preface, the source primer's entries this primer
// lacks (appended to the primer just written), the adopted identification sets.
void historyIdentificationUids(const ulvomxf_builder_config& c, ulvomxf_writer_state* w);
ulvomxf_status_t adoptPrimerEntries(ulvomxf_file_t* f, ulvomxf_wbuffer_t* m);
int64_t writeHistoryIdentifications(ulvomxf_file_t* f, ulvomxf_wbuffer_t* m);
// The static metadata of the header-metadata variant (legacy colour processing set for variant 1).
int64_t writeStaticMetadata(ulvomxf_file_t* f, ulvomxf_wbuffer_t* m);
// Writes into the caller's content package: directly, or through copy_out when it is not host memory.
ulvomxf_status_t emit(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp, uint64_t offset, const void* bytes, uint64_t length);
// A zero-valued fill item over [from, to) of the content package (none when equal; 1..19 bytes: -15).
ulvomxf_status_t emitFill(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp, uint64_t from, uint64_t to);
// A view of `parent` at an offset (host pointer and caller address moved along).
void deriveBuffer(ulvomxf_media_buffer_t* out, const ulvomxf_media_buffer_t& parent, uint32_t offset, uint32_t size);
ulvomxf_status_t putContinuityCount(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp, uint16_t count);
ulvomxf_status_t emitZeros(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp, uint64_t at, uint64_t length);
// The system-item timecode of a frame (start timecode + frame) into the user date/time stamp.
ulvomxf_status_t putSystemTimecode(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp, uint64_t frame);
ulvomxf_status_t putTemplateData(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp, uint64_t at);

// Picture kinds (WriterPicture.cpp).
// Container type, index kind, element and container keys from the picture coding.
ulvomxf_status_t derivePicture(ulvomxf_builder_config& c);
// Picture BER length size, video_hdr and the constant picture size.
ulvomxf_status_t pictureSizes(ulvomxf_builder_config& c, ulvomxf_cp_sizes_t& z);
bool constantSize(const ulvomxf_builder_config& c);
// Upper bound of one content package for space reservation (0 when it cannot be computed).
uint64_t estimateFrameSize(const ulvomxf_builder_config& c);
// The estimated content-package size of the handle, at least `floor` (a package known to be that large).
inline uint64_t estimatedPackage(const ulvomxf_write_session& s, uint64_t floor) {
  return s.cfg.estimate > floor ? s.cfg.estimate : floor;
}
// The picture descriptor key and the sub-descriptor list of the header metadata.
ulvomxf_status_t pictureDescriptorKeys(const ulvomxf_builder_config& c, ulvomxf_writer_state& w);
// An index segment without entries for constant-size content packages (all frames while finalising);
// returns its length.
int64_t writeCbeIndexSegment(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b);
// The SMPTE 12M time address of a frame as the system item holds it (8 bytes).
void systemItemTimecode(const ulvomxf_file_t* f, uint64_t frame, uint8_t out[8]);

}  // namespace ulvomxf::writer

extern "C" {
// Copies the picture descriptor's sub-records and their data blocks into buffer[0, *space), packed
// downwards from its end, and points `target` (a copy of `source`) at them; *space becomes the bytes used.
// -12 when they do not fit, -9 for counts above the record's arrays.
// The XML Document KLV of the XML header-metadata variant (nothing without a document).
int64_t ulvomxf_static_md_xdcam_write(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer);
ulvomxf_status_t ulvomxf_essence_subdescriptors_copy(const ulvomxf_picture_essence_descriptor* source,
                                                    ulvomxf_picture_essence_descriptor* target, uint8_t* buffer,
                                                    uint64_t* space);
}

#endif
