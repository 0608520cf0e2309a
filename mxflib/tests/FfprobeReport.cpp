/*
 * Runs ffprobe once as a shell command, parses the JSON it prints and keeps the answers as strings
 * and numbers that tests compare. The flags given to of() decide both the fields asked for and the
 * ffprobe options, so a field that was not asked for reads as empty or -1. The query methods join
 * packets to streams by using a packet's stream number as an index into the stream list, so that
 * list must keep ffprobe's order. When the output cannot be parsed, ok stays false and the lists
 * stay empty, and the queries then return empty results.
 */
#include "FfprobeReport.h"

#include <nlohmann/json.hpp>

#include "ulvomxf_support/ExternalTools.h"

namespace {

// An absent key and a value that is not a string both give an empty string, so one missing field
// does not end the parse of the rest.
std::string text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// ffprobe prints sizes and counts as JSON strings, so the number goes through text(): "60" gives
// 60, and a missing key gives -1, the value for "not counted".
int64_t count(const nlohmann::json& object, const char* key) {
  const std::string s = text(object, key);
  return s.empty() ? -1 : std::stoll(s);
}

}  // namespace

FfprobeReport FfprobeReport::of(const std::string& path, bool packets, bool countFrames, bool countPackets, bool quiet) {
  std::string entries = "stream=index,codec_type,codec_name,r_frame_rate";
  if (countFrames) entries += ",nb_read_frames";
  if (countPackets) entries += ",nb_read_packets";
  entries += ":format=duration:format_tags=timecode";
  if (packets) entries += ":packet=stream_index,size,data_hash";
  std::string cmd = std::string("ffprobe -v ") + (quiet ? "quiet" : "error");
  if (packets) cmd += " -show_data_hash MD5";
  if (countFrames) cmd += " -count_frames";
  if (countPackets) cmd += " -count_packets";
  cmd += " -show_entries " + entries + " -of json '" + path + "'";

  FfprobeReport r;
  // With exceptions off, unreadable text parses to a discarded value; that is no object, so the
  // next line returns the report with ok still false.
  const nlohmann::json doc = nlohmann::json::parse(extool::run(cmd), nullptr, false);
  if (!doc.is_object()) return r;
  r.ok = true;
  if (const auto s = doc.find("streams"); s != doc.end() && s->is_array())
    for (const nlohmann::json& j : *s) {
      Stream stream;
      stream.codecType = text(j, "codec_type");
      stream.codecName = text(j, "codec_name");
      stream.frameRate = text(j, "r_frame_rate");
      stream.readFrames = count(j, "nb_read_frames");
      stream.readPackets = count(j, "nb_read_packets");
      r.streams.push_back(stream);
    }
  if (const auto p = doc.find("packets"); p != doc.end() && p->is_array())
    for (const nlohmann::json& j : *p) {
      Packet packet;
      // A packet without an integer index keeps stream -1, which the range checks in the query
      // methods skip.
      if (const auto i = j.find("stream_index"); i != j.end() && i->is_number_integer()) packet.stream = i->get<int>();
      packet.size = static_cast<uint64_t>(count(j, "size"));
      const std::string hash = text(j, "data_hash");
      // The hash is printed with its algorithm in front, so "MD5:ab12" is kept as "ab12"; rfind
      // from position 0 tests only the start of the string.
      packet.md5 = hash.rfind("MD5:", 0) == 0 ? hash.substr(4) : hash;
      r.packets.push_back(packet);
    }
  if (const auto f = doc.find("format"); f != doc.end() && f->is_object()) {
    r.duration = text(*f, "duration");
    if (const auto t = f->find("tags"); t != f->end() && t->is_object()) r.timecode = text(*t, "timecode");
  }
  return r;
}

std::string FfprobeReport::videoPacketSizes() const {
  std::string out;
  // The index is checked against both ends before streams is read with it.
  for (const Packet& p : packets)
    if (p.stream >= 0 && static_cast<size_t>(p.stream) < streams.size() && streams[p.stream].codecType == "video")
      out += std::to_string(p.size) + "\n";
  return out;
}

std::vector<std::string> FfprobeReport::videoMd5() const {
  std::vector<std::string> out;
  for (const Packet& p : packets)
    if (p.stream >= 0 && static_cast<size_t>(p.stream) < streams.size() && streams[p.stream].codecType == "video")
      out.push_back(p.md5);
  return out;
}

std::string FfprobeReport::codecTypes() const {
  std::string out;
  for (const Stream& s : streams) out += s.codecType + "\n";
  return out;
}

// The pointer leads into streams, so it is valid only while this report lives and its list is
// unchanged.
const FfprobeReport::Stream* FfprobeReport::firstVideo() const {
  for (const Stream& s : streams)
    if (s.codecType == "video") return &s;
  return nullptr;
}
