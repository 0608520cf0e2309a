/* Writing new MXF files: the builder describes the file, the write handle made from it writes the
 * header, inserts partitions and index segments between the caller's content packages, and finalises
 * the file with its footer and random index pack. */
#ifndef ULVOMXF_WRITER_H
#define ULVOMXF_WRITER_H

#include "ulvomxf/descriptor.h"
#include "ulvomxf/metadata.h"
#include "ulvomxf/reader.h"
#include "ulvomxf/types.h"
#include "ulvomxf/writer_metadata.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Alignment constraints of a new file. */
typedef struct ulvomxf_alignments {
  uint32_t kag_size;
  uint32_t alignment_size;
  uint32_t flags;    /* 0x02 pure linear write, 0x04 align parts to alignment_size, 0x08 always multiple mappings,
                        0x10 align the picture value, 0x80 extended package UMID */
  uint32_t cp_flags; /* 0x02 no picture key/length, 0x08 no sound keys/lengths, 0x10 no sound fill items */
  uint32_t picture_start_alignment;
  uint32_t picture_end_alignment;
} ulvomxf_alignments_t;

enum {
  ULVOMXF_CONSTRAINT_PURE_LINEAR = 0x02,
  ULVOMXF_CONSTRAINT_ALIGN_PARTS = 0x04,
  ULVOMXF_CONSTRAINT_MULTIPLE_MAPPINGS = 0x08,
  ULVOMXF_CP_FLAG_ALIGN_PICTURE_ESSENCE_NOT_KLV = 0x10,
  ULVOMXF_CONSTRAINT_EXTENDED_UMID = 0x80
};

/* One content package: the caller's buffer and what the library derives in it. */
typedef struct ulvomxf_cp_structures {
  ulvomxf_media_buffer_t cp;
  ulvomxf_media_buffer_t video;
  uint32_t video_bytes; /* in: picture value bytes of this frame */
  ulvomxf_media_buffer_t audio;
  uint32_t audio_start;
  ulvomxf_media_buffer_t data;
  uint32_t slice_offset;
  uint32_t data_bytes;
  uint32_t cp_length;
  int8_t temporal_offset;
  int8_t key_frame_offset;
  uint8_t flags;
} ulvomxf_cp_structures_t;

ulvomxf_builder_t* ulvomxf_builder_create(void);
void ulvomxf_builder_destroy(ulvomxf_builder_t* builder);
ulvomxf_status_t ulvomxfb_callbacks(ulvomxf_builder_t* builder, const ulvomxf_callbacks_t* callbacks);
ulvomxf_status_t ulvomxfb_constraints_alignments_set(ulvomxf_builder_t* builder, const ulvomxf_alignments_t* alignments);
ulvomxf_status_t ulvomxfb_file_layout(ulvomxf_builder_t* builder, uint32_t layout);
ulvomxf_status_t ulvomxfb_set_partition_duration(ulvomxf_builder_t* builder, uint32_t seconds);
/* At most 8 streams (-2); hardware streams below streams: -9. */
ulvomxf_status_t ulvomxfb_number_of_audio_streams_set(ulvomxf_builder_t* builder, uint32_t streams, uint32_t hw_streams);
ulvomxf_status_t ulvomxfb_aes3_sound_essence_descriptor_set(ulvomxf_builder_t* builder, uint32_t stream_index,
                                                            const ulvomxf_sound_essence_descriptor_t* descriptor);
/* Copies the record and the sub-records and data blocks it points to (into the builder's metadata
 * buffer, -12 when they do not fit); the caller's memory may be freed after the call. */
ulvomxf_status_t ulvomxfb_picture_essence_descriptor_set(ulvomxf_builder_t* builder,
                                                         const ulvomxf_picture_essence_descriptor* descriptor);
ulvomxf_status_t ulvomxfb_identification_set_set(ulvomxf_builder_t* builder, const ulvomxf_identification_t* identification);
ulvomxf_status_t ulvomxfb_metadata_variants_set(ulvomxf_builder_t* builder, uint32_t static_variant, uint32_t dynamic_variant);
ulvomxf_status_t ulvomxfb_vbe_data_set(ulvomxf_builder_t* builder, uint64_t bit_rate, int constant_size);
/* Picture bytes of every ULVOCORE CBE frame. */
ulvomxf_status_t ulvomxfb_cbe_image_size_set(ulvomxf_builder_t* builder, uint64_t size);
/* Derives containers and content-package sizes from the configuration. */
ulvomxf_status_t ulvomxfb_essence_configuration_done_trigger(ulvomxf_builder_t* builder);
ulvomxf_status_t ulvomxfb_cp_sizes(ulvomxf_builder_t* builder, ulvomxf_cp_sizes_t* sizes);

/* Key and 4-byte length (20 bytes) of one sound element, for callers that build sound items themselves;
 * extra samples count only when the samples per frame vary. The trailer is the 20-byte fill header that
 * pads the stream's item (the last stream's also the rest of the sound area). */
ulvomxf_status_t ulvomxfb_get_audio_header(ulvomxf_builder_t* builder, uint8_t* buffer, uint32_t length,
                                           uint32_t stream_index, uint32_t extra_samples);
ulvomxf_status_t ulvomxfb_get_audio_trailer(ulvomxf_builder_t* builder, uint8_t* buffer, uint32_t length,
                                            uint32_t stream_index, uint32_t extra_samples);

/* The SMPTE UMID header 06.0E.2B.34.01.01.01.05.01.01.0D.43.13.00.00.00. */
void ulvomxf_fill_umid_smpte_header(uint8_t umid[16]);
/* A write handle from a configured builder and the 32-byte clip UMID; the builder may be destroyed after. */
ulvomxf_file_t* ulvomxf_file_create(ulvomxf_builder_t* builder, const uint8_t clip_umid[32], ulvomxf_status_t* status);

/* The same for a streaming (MXF-Live) file: every segment is preceded by a body partition with a header
 * repetition and the previous segment's index; layouts 3 and 4 only (-9 otherwise). */
ulvomxf_file_t* ulvomxf_stream_create(ulvomxf_builder_t* builder, const uint8_t clip_umid[32], ulvomxf_status_t* status);
/* Values of the MXF-Live framework set (the streaming mode's low byte is written). */
typedef struct ulvomxf_streaming_md {
  uint32_t stream_generation_index;
  uint8_t segment_of_interest_flag;
  uint8_t primary_stream_flag;
  uint32_t streaming_mode;
} ulvomxf_streaming_md_t;
/* Stores the record for the header metadata written from now on; -14 for a file that is not streaming. */
ulvomxf_status_t ulvomxf_set_streaming_md(ulvomxf_file_t* file, const ulvomxf_streaming_md_t* md);

/* ulvomxf_cp_sizes (metadata.h) answers write handles too. */
ulvomxf_status_t ulvomxf_creation_time(ulvomxf_file_t* file, const uint8_t timestamp[8]);
ulvomxf_status_t ulvomxf_modification_time(ulvomxf_file_t* file, const uint8_t timestamp[8]);
/* XML clip metadata for the XML header-metadata variant (static variant 2), copied into the handle;
 * before ulvomxf_start_clip. -9 for other variants, -12 when the metadata buffer cannot hold it. */
ulvomxf_status_t ulvomxf_clip_xml_metadata_set(ulvomxf_file_t* file, const ulvomxf_data_block_t* xml);
ulvomxf_status_t ulvomxf_start_clip(ulvomxf_file_t* file, uint64_t start_timecode);
/* Fills the KLV structure of one content package into cp->cp for `samples` sound samples per stream.
 * The caller copies the picture to cp->video.data + video_hdr; with constant-size content packages
 * (ulvomxf_cp_sizes total != 0) video_bytes must be video_size (-9 otherwise) and cp_length is total. */
ulvomxf_status_t ulvomxf_add_cp_structures(ulvomxf_file_t* file, ulvomxf_cp_structures_t* cp, uint32_t samples);
/* The same on the builder's own description and template (sizes and template built on first use), for
 * content packages prepared before the file exists; no package UMID in its system item. */
ulvomxf_status_t ulvomxfb_add_cp_structures(ulvomxf_builder_t* builder, ulvomxf_cp_structures_t* cp, uint32_t samples);
/* Sets cp->audio_start (where the sound items of this content package start) without writing anything. */
ulvomxf_status_t ulvomxf_frame_audio_offset(ulvomxf_file_t* file, ulvomxf_cp_structures_t* cp);
/* Books the content package and tells where the caller writes its cp_length bytes; -16 while a buffer
 * it needs is still being written (nothing changed: call again). */
ulvomxf_status_t ulvomxf_add_frame(ulvomxf_file_t* file, ulvomxf_cp_structures_t* cp, ulvomxf_file_position_t* position);
/* The write of a library buffer handed to the write callback has completed. */
ulvomxf_status_t ulvomxf_notify_write_done(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer);
/* Footer, index, random index pack and the final header; -16: call again after the pending write. */
ulvomxf_status_t ulvomxf_finalize_clip(ulvomxf_file_t* file, uint64_t* total_length);

/* Frames that still fit into `available` bytes: for a configured builder (after the essence
 * configuration; -10 before) and for a file being written. -12 with 0 frames when not even the header
 * and one partition fit. Estimates from the configured sizes and bit rate, not a promise. */
ulvomxf_status_t ulvomxfb_get_remaining_frames(ulvomxf_builder_t* builder, uint64_t available, uint64_t* frames);
ulvomxf_status_t ulvomxf_get_remaining_frames(ulvomxf_file_t* file, uint64_t available, uint64_t* frames);

#ifdef __cplusplus
}
#endif

#endif
