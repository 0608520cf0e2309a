/* The MXF library's whole C interface. */
#ifndef ULVOMXF_ULVOMXF_H
#define ULVOMXF_ULVOMXF_H

#include "ulvomxf/status.h"
#include "ulvomxf/types.h"
#include "ulvomxf/library.h"
#include "ulvomxf/base64.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/util.h"
#include "ulvomxf/dm_json.h"
#include "ulvomxf/dynamic_metadata.h"
#include "ulvomxf/descriptor.h"
#include "ulvomxf/legacy.h"
#include "ulvomxf/reader.h"
#include "ulvomxf/stream_reader.h"
#include "ulvomxf/tracks.h"
#include "ulvomxf/metadata.h"
#include "ulvomxf/recovery.h"
#include "ulvomxf/sound_labels.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/descriptorwriter.h"
#include "ulvomxf/partition_writer.h"
#include "ulvomxf/primer_writer.h"
#include "ulvomxf/system_item_writer.h"
#include "ulvomxf/writer.h"
#include "ulvomxf/writer_metadata.h"
#include "ulvomxf/writer_recovery.h"

#endif
