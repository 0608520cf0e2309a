// What one ffprobe run tells of a file: its packets (with their MD5), streams and format, so a test
// asks ffprobe once per file instead of once per question.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FfprobeReport {
  struct Packet {
    int stream = -1;
    uint64_t size = 0;
    std::string md5;  // lower-case hex of the packet payload, as ffmpeg's framemd5 gives it
  };
  struct Stream {
    std::string codecType, codecName, frameRate;
    int64_t readFrames = -1, readPackets = -1;  // -1: not counted
  };
  std::vector<Packet> packets;
  std::vector<Stream> streams;  // by stream index
  std::string duration;         // as ffprobe prints it ("1.200000")
  std::string timecode;
  bool ok = false;              // ffprobe answered with a document we could read

  // Runs ffprobe on `path`; `packets` asks for the packets and their MD5, `countFrames` decodes to count
  // each stream's frames, `countPackets` counts each stream's packets. `quiet` silences its errors.
  static FfprobeReport of(const std::string& path, bool packets, bool countFrames = false, bool countPackets = false,
                          bool quiet = false);

  // The sizes of the packets of the video streams, one a line (what `-select_streams v -show_entries
  // packet=size -of csv=p=0` prints).
  std::string videoPacketSizes() const;
  // The MD5s of the packets of the video streams, in order.
  std::vector<std::string> videoMd5() const;
  // The codec types of the streams, one a line.
  std::string codecTypes() const;
  // The first video stream, or nullptr.
  const Stream* firstVideo() const;
};
