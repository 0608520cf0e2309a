// What writer tests share: an in-memory write target, stable UUIDs and clip UMIDs, and the external
// tools (ffmpeg, ffprobe, mediainfo) as oracles.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ulvomxf_support/ExternalTools.h"
#include "ulvomxf_support/MemoryFile.h"
#include "ulvomxf/ulvomxf.h"

using mxfsupport::MemoryFile;

namespace writertest {

using Bytes = std::vector<uint8_t>;

// The library with a 1 MiB metadata buffer (descriptor copies live there).
inline void initLibrary() {
  ulvomxf_config_t config{};
  config.static_metadata_buffer_size = 1 << 20;
  ulvomxf_init(&config);
}

using extool::frameMd5;
using extool::haveFfmpeg;
using extool::haveMediainfo;
using extool::run;

inline void save(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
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

// Writes into `sink` (any of the tests' sinks) with the stable UUIDs.
template <class AnySink>
ulvomxf_callbacks_t callbacks(AnySink& sink) {
  ulvomxf_callbacks_t cb{};
  cb.write = &AnySink::write;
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

// A written file opened by our reader, closed with the object.
struct Opened {
  MemoryFile file;
  ulvomxf_status_t status = -99;
  ulvomxf_file_t* handle = nullptr;
  explicit Opened(const Bytes& bytes, uint32_t flags = ULVOMXF_OPEN_LENIENT) {
    file.bytes = bytes;
    ulvomxf_callbacks_t cb = file.callbacks();
    handle = ulvomxf_open(&cb, flags, &status);
  }
  ~Opened() {
    if (handle) ulvomxf_close(handle);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
};

// Packets of a clip ffmpeg encodes from its test pattern (`pattern`: its size and rate, `encode`: the
// codec options), read back through our reader with their index values (zero where the file has none)
// and picture descriptor. Empty when ffmpeg fails.
struct FfmpegSource {
  std::vector<Bytes> packets;
  std::vector<std::string> md5;  // of each packet, from ffmpeg's framemd5
  std::vector<ulvomxf_index_data_t> index;
  ulvomxf_picture_essence_descriptor picture{};
};

inline FfmpegSource loadFfmpegSource(const std::string& name, const std::string& pattern, const std::string& encode,
                                     uint32_t frames) {
  FfmpegSource r;
  initLibrary();
  // Each test runs in a process of its own: the encoded clip and its framemd5 are kept in the test
  // folder under the hash of the command, made once and shared by the processes of one run.
  const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=" + pattern + " -frames:v " + std::to_string(frames) +
                          " " + encode + " -f mxf";
  std::ostringstream key;
  key << std::hex << std::hash<std::string>{}(cmd);
  const std::string kept = ::testing::TempDir() + name + "_" + key.str();
  MemoryFile src;
  {
    std::ifstream md5(kept + ".md5");
    for (std::string line; std::getline(md5, line);) r.md5.push_back(line);
    if (!r.md5.empty()) src = MemoryFile::load(kept + ".mxf");
  }
  if (r.md5.empty() || src.bytes.empty()) {
    const std::string path = ::testing::TempDir() + name + "_" + std::to_string(getpid()) + ".mxf";
    r.md5.clear();
    if (std::system((cmd + " '" + path + "'").c_str()) != 0) return r;
    src = MemoryFile::load(path);
    r.md5 = frameMd5(path);
    // Renamed into place complete, clip first: a process that finds the MD5 list finds the whole clip.
    const std::string md5Path = path + ".md5";
    {
      std::ofstream md5(md5Path);
      for (const std::string& m : r.md5) md5 << m << "\n";
    }
    if (r.md5.size() != frames || std::rename(path.c_str(), (kept + ".mxf").c_str()) != 0 ||
        std::rename(md5Path.c_str(), (kept + ".md5").c_str()) != 0) {
      std::remove(path.c_str());
      std::remove(md5Path.c_str());
    }
  }
  ulvomxf_callbacks_t cb = src.callbacks();
  ulvomxf_status_t st = 0;
  ulvomxf_file_t* reader = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &st);
  if (!reader) return r;
  for (uint64_t f = 0; f < frames; ++f) {
    uint64_t o = 0;
    uint32_t l = 0;
    ulvomxf_index_data_t d{};
    if (ulvomxf_get_video_frame_span(reader, f, &o, &l)) break;
    if (ulvomxf_get_index_data(reader, f, &d)) d = {};
    r.packets.emplace_back(src.bytes.begin() + static_cast<long>(o), src.bytes.begin() + static_cast<long>(o + l));
    r.index.push_back(d);
  }
  const ulvomxf_picture_essence_descriptor* pd = nullptr;
  ulvomxf_picture_essence_descriptor_get(reader, &pd);
  if (pd) r.picture = *pd;
  // The reader's sub-records go with its handle.
  r.picture.image_essence_processing_subdescriptor = nullptr;
  r.picture.texture_processing_subdescriptor = nullptr;
  r.picture.clip_subdescriptor = nullptr;
  ulvomxf_close(reader);
  return r;
}

// 64 x 48 ProRes 422 HQ at 25 frames a second.
inline FfmpegSource loadProresSource(const std::string& name, uint32_t frames) {
  return loadFfmpegSource(name, "size=64x48:rate=25", "-c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le", frames);
}

}  // namespace writertest
