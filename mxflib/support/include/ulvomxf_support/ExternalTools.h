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
inline bool haveFfmpeg() { return have("ffmpeg") && have("ffprobe"); }
inline bool haveMediainfo() { return have("mediainfo"); }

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

// The MD5 column of ffmpeg's framemd5 of the file's picture packets (stream copy).
inline std::vector<std::string> frameMd5(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -c copy -f framemd5 -"));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
  return out;
}

}  // namespace extool
