// The external programs (ffmpeg, ffprobe, mediainfo) tests use as oracles.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace extool {

inline bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}
// Looked up once a process.
inline bool haveFfmpeg() {
  static const bool found = have("ffmpeg") && have("ffprobe");
  return found;
}
inline bool haveMediainfo() {
  static const bool found = have("mediainfo");
  return found;
}

// The standard output of a shell command.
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

// The MD5 column of ffmpeg's framemd5 of the file's picture packets (stream copy), padded as framemd5
// pads it: the sixth column, the hash of the packet's payload (side data of a packet follows it).
inline std::vector<std::string> frameMd5(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -c copy -f framemd5 -"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t from = 0;
    int commas = 0;
    for (; commas < 5; ++commas) {
      const size_t comma = line.find(',', from);
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    if (commas == 5) out.push_back(line.substr(from, line.find(',', from) - from));
  }
  return out;
}

}  // namespace extool
