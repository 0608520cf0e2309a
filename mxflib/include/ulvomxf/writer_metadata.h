/* Clip and per-frame metadata of a new file: time code, data stream, descriptive metadata, adopted
 * identifications and metadata history, and the per-frame metadata and PTP time of the next content
 * package. Builder setters copy what they are given unless stated otherwise. */
#ifndef ULVOMXF_WRITER_METADATA_H
#define ULVOMXF_WRITER_METADATA_H

#include "ulvomxf/dynamic_metadata.h"
#include "ulvomxf/metadata.h"
#include "ulvomxf/reader.h"
#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif

ulvomxf_status_t ulvomxfb_timecode_descriptor_set(ulvomxf_builder_t* builder, const ulvomxf_timecode_descriptor_t* timecode);
/* 0 when both pointers are set, else -1; checks nothing else. */
ulvomxf_status_t ulvomxfb_timecode_descriptor_consistency_check(const ulvomxf_timecode_descriptor_t* timecode, const void* other);

/* Only one data stream (-2 otherwise). */
ulvomxf_status_t ulvomxfb_number_of_data_streams_set(ulvomxf_builder_t* builder, uint32_t count);
ulvomxf_status_t ulvomxfb_data_essence_descriptor_set(ulvomxf_builder_t* builder, uint32_t stream_index,
                                                      const ulvomxf_data_essence_descriptor_t* descriptor);
/* The label is not copied: it must outlive the builder. */
ulvomxf_status_t ulvomxfb_metadata_dynamic_md_udam_label_set(ulvomxf_builder_t* builder, const uint8_t* label);
/* Before the essence configuration only (-19 after). */
ulvomxf_status_t ulvomxfb_metadata_distinguished_values_flag_set(ulvomxf_builder_t* builder, int flag);

/* At most 12 sets whose payloads fit the metadata buffer (-12, nothing changed); payloads are copied. */
ulvomxf_status_t ulvomxfb_descriptive_metadata_set(ulvomxf_builder_t* builder, const ulvomxf_descriptive_metadata_t* sets);
ulvomxf_status_t ulvomxf_descriptive_metadata_set(ulvomxf_file_t* file, const ulvomxf_descriptive_metadata_t* sets);

/* Identifications of earlier generations, listed before this one (1 to 10 records, -9 otherwise). */
ulvomxf_status_t ulvomxfb_adopt_identification_list(ulvomxf_builder_t* builder, const ulvomxf_identification_list_t* list);

/* The identification sets and colour processing metadata of an open reader handle's clip, written before
 * this generation's (at most 10 generations, -9; -11 in static-allocation mode). The handle may be closed after. */
ulvomxf_status_t ulvomxfb_adopt_metadata_history(ulvomxf_builder_t* builder, ulvomxf_file_t* source);

ulvomxf_status_t ulvomxfb_ptp_timestamp_set_flag(ulvomxf_builder_t* builder, int flag);
/* Values written into the PTP item of the following content packages. */
ulvomxf_status_t ulvomxfb_put_ptp_timestamp(ulvomxf_builder_t* builder, uint32_t seconds, uint32_t nanoseconds);
ulvomxf_status_t ulvomxf_put_ptp_timestamp(ulvomxf_file_t* file, uint32_t seconds, uint32_t nanoseconds);
/* Metadata of the following content packages (kept until put again). */
ulvomxf_status_t ulvomxfb_put_frame_metadata(ulvomxf_builder_t* builder, const ulvomxf_dynamic_metadata_t* record);
ulvomxf_status_t ulvomxf_put_frame_metadata(ulvomxf_file_t* file, const ulvomxf_dynamic_metadata_t* record);

#ifdef __cplusplus
}
#endif

#endif
