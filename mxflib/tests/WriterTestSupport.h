// What writer tests share: an in-memory write target, stable UUIDs and clip UMIDs, and the external
// tools (ffmpeg, ffprobe, mediainfo) as oracles.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ulvomxf/ulvomxf.h"

namespace writertest {

using Bytes = std::vector<uint8_t>;

// The library with a 1 MiB metadata buffer (descriptor copies live there).
inline void initLibrary() {
  ulvomxf_config_t config{};
  config.static_metadata_buffer_size = 1 << 20;
  ulvomxf_init(&config);
}

inline bool haveFfmpeg() {
  return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
}
inline bool haveMediainfo() { return std::system("command -v mediainfo >/dev/null 2>&1") == 0; }

inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline void save(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// The MD5 column of ffmpeg's framemd5 of the file's picture packets (stream copy).
inline std::vector<std::string> frameMd5(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -c copy -f framemd5 -"));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
  return out;
}

// The file being written; library buffers are reported done at once.
struct Sink {
  Bytes bytes;
  ulvomxf_file_t* file = nullptr;
  int64_t reserved = 0;  // the last size granted by a reserve callback of the test

  void put(uint64_t at, const uint8_t* data, uint64_t length) {
    if (bytes.size() < at + length) bytes.resize(at + length);
    memcpy(bytes.data() + at, data, length);
  }
  static int64_t write(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                       uint64_t length, void* user, ulvomxf_media_buffer_t* completion) {
    auto* self = static_cast<Sink*>(user);
    self->put(static_cast<uint64_t>(position->offset), buffer->data + offset, length);
    if (completion) ulvomxf_notify_write_done(self->file, completion);
    return static_cast<int64_t>(length);
  }
};

inline uint8_t& uuidCounter() {
  thread_local uint8_t n = 0;
  return n;
}
inline void uuid(uint8_t u[16]) { memset(u, ++uuidCounter(), 16); }

inline void clipUmid(uint8_t umid[32]) {
  ulvomxf_fill_umid_smpte_header(umid);
  for (int i = 16; i < 32; ++i) umid[i] = static_cast<uint8_t>(0x40 + i);
}

inline ulvomxf_callbacks_t callbacks(Sink& sink) {
  ulvomxf_callbacks_t cb{};
  cb.write = &Sink::write;
  cb.generate_uuid = &uuid;
  cb.user = &sink;
  cb.min_io = 1;
  return cb;
}

inline ulvomxf_identification_t identification() {
  ulvomxf_identification_t id{};
  ulvomxf_cstr_ascii_to_utf16("ULVO", &id.company_name);
  ulvomxf_cstr_ascii_to_utf16("Dalvren Viewer", &id.product_name);
  ulvomxf_cstr_ascii_to_utf16("1.0.0", &id.version_string);
  return id;
}

// 48 kHz, 24-bit AES3 sound.
inline ulvomxf_sound_essence_descriptor_t sound48k() {
  ulvomxf_sound_essence_descriptor_t s{};
  s.sample_rate = {48000, 1};
  s.quantization_bits = 24;
  s.block_align = 3;
  s.average_bytes_per_second = 144000;
  s.locked = 1;
  return s;
}

inline uint8_t soundByte(uint64_t frame, uint32_t stream, uint64_t k) {
  return static_cast<uint8_t>(frame * 16 + stream * 3 + k);
}

}  // namespace writertest
