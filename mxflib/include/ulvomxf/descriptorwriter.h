/* Set writers of the picture sub-descriptors, the MPEG video descriptor and the data descriptors.
 * Each is the set writer of its known key: it writes the items after the Instance UID, queues its child
 * sets on the write stack and returns the bytes written or a negative status (-9 missing or invalid
 * record data, -12 no room: nothing is written past the buffer's room, -14 not a write handle). */
#ifndef ULVOMXF_DESCRIPTORWRITER_H
#define ULVOMXF_DESCRIPTORWRITER_H

#include "ulvomxf/descriptor.h"
#include "ulvomxf/keys.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Write context of the nested sets (56 bytes, carried on the write stack). The first member sits where
 * the track context keeps its track ID, so a descriptor's context can be handed on unchanged. */
typedef struct ulvomxf_set_context {
  uint32_t track_id;
  uint32_t index;   /* data stream index of the data sub-descriptors */
  const void* data; /* the record the set is written from (rectangle, colour encoding, table, ...) */
  uint8_t ber;      /* items with 4-byte BER lengths */
  uint8_t reserved[7];
  uint8_t label[16]; /* Generic Data Essence Coding of the generic data descriptors */
  uint8_t padding[16];
} ulvomxf_set_context_t;

/* The Sub-descriptors item of a picture descriptor: one UID per key of the handle's sub-descriptor list,
 * each sub-descriptor queued to follow the descriptor. Writes nothing for an empty list. */
int64_t ulvomxf_write_picture_subdescriptors_item(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);

int64_t ulvomxf_write_mped(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);

/* Picture sub-descriptors, written from the handle's picture descriptor record. */
int64_t ulvomxf_write_picture_essence_processing_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_ulvoraw_picture_essence_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_ulvocore_picture_essence_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_texture_gen1_processing_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_texture_gen2_processing_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_clip_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);

/* Nested sets; the context (ulvomxf_set_context_t) names the record, except for the sensor sets, which
 * are written from the clip sub-descriptor. */
int64_t ulvomxf_write_image_processing_model_parameters_table(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_sensor_characteristics(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_sensor_dimensions(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_rectangle(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_color_processing(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_color_encoding(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_3d_lut(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_tbcc_data(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
/* The Tables batch and the Map array of one direction of tone/colour correction tables (nothing for a
 * direction without tables); -1 for more than 16 ND filters, more tables than ND filters or a map entry
 * naming no table. */
int64_t ulvomxf_write_tbcc_data_sets(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context,
                                     const ulvomxf_tbcc_data_set_t* tbcc, uint32_t nd_filter_count,
                                     const ulvomxf_key_t* tables_key, const ulvomxf_key_t* map_key);

/* Data descriptors, written from the handle's data essence descriptor records. */
int64_t ulvomxf_write_supplemental_data_element_essence_descriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer,
                                                                   void* context);
int64_t ulvomxf_write_data_stream_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_data_stream_device_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
/* Generic, Aux and RDD 18 data essence descriptors; the context's label is the Generic Data Essence Coding. */
int64_t ulvomxf_write_gded(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);

#ifdef __cplusplus
}
#endif

#endif
