// Items shared by the file descriptor writers (the picture descriptors, sound and data descriptors).
#pragma once

#include "ulvomxf/setwriter.h"

extern "C" {
// Linked Track ID, Sample Rate and Essence Container.
int64_t ulvomxf_write_essence_descriptor_common(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, uint32_t track_id,
                                                const ulvomxf_rational_t* rate, const uint8_t container[16]);
// The common items, then the picture geometry of the handle's picture descriptor record.
int64_t ulvomxf_write_picture_essence_descriptor_common(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, uint32_t track_id);
}
