// XML clip metadata of files whose header metadata follows the XML variant (XDCAM): kept in the
// handle's metadata buffer and written as one XML Document KLV after the package trees.
#include <cstring>

#include "core/Bytes.h"
#include "write/WriterInternal.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/library.h"

extern "C" {

ulvomxf_status_t ulvomxf_clip_xml_metadata_set(ulvomxf_file_t* file, const ulvomxf_data_block_t* xml) {
  const char* fn = __func__;
  ULVOMXF_CHECK_WRITE_SESSION(file, xml);
  ulvomxf_write_session& s = *file->ws;
  if (xml->length == 0) return ULVOMXF_OK;
  if (!xml->data) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: size != 0 but no data given", fn);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  if (file->wr.static_variant != 2) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: No XML metadata in variant %u", fn, file->wr.static_variant);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The header written at clip start and the closing one must hold the same metadata.
  if (s.started) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: clip has already been started", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // A second document replaces the first when that is the last block of the buffer.
  if (s.xml_length && s.xml_offset + s.xml_length == file->static_metadata_fill)
    file->static_metadata_fill = static_cast<uint32_t>(s.xml_offset);
  const uint64_t used = uint64_t{file->static_metadata_fill} + file->static_metadata_reserved;
  const uint64_t remaining = file->static_metadata && file->static_metadata_size > used ? file->static_metadata_size - used : 0;
  if (xml->length > remaining) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: requested %lu but only %lu remaining", fn, static_cast<unsigned long>(xml->length),
                static_cast<unsigned long>(remaining));
    return ULVOMXF_ERR_NO_SPACE;
  }
  memcpy(file->static_metadata + file->static_metadata_fill, xml->data, xml->length);
  s.xml_offset = file->static_metadata_fill;
  s.xml_length = xml->length;
  file->static_metadata_fill += xml->length;
  return ULVOMXF_OK;
}

int64_t ulvomxf_static_md_xdcam_write(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer) {
  const char* fn = __func__;
  ULVOMXF_CHECK_WRITE_SESSION(file, buffer && buffer->data);
  const ulvomxf_write_session& s = *file->ws;
  if (s.xml_length + 20 > buffer->remaining) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: requested %lu + header but only %lu remaining", fn,
                static_cast<unsigned long>(s.xml_length), static_cast<unsigned long>(buffer->remaining));
    return ULVOMXF_ERR_NO_SPACE;
  }
  if (!s.xml_length) return 0;
  if (s.xml_length > 0xFFFFFF) return ULVOMXF_ERR_OUT_OF_RANGE;  // 4-byte BER length
  uint8_t* p = buffer->data;
  memcpy(p, ulvomxf_key_amwa_xml_metadata.ul, 16);
  p[16] = 0x83;
  p[17] = static_cast<uint8_t>(s.xml_length >> 16);
  p[18] = static_cast<uint8_t>(s.xml_length >> 8);
  p[19] = static_cast<uint8_t>(s.xml_length);
  memcpy(p + 20, file->static_metadata + s.xml_offset, s.xml_length);
  const uint64_t n = 20 + s.xml_length;
  buffer->data += n;
  buffer->remaining -= n;
  return static_cast<int64_t>(n);
}

}  // extern "C"
