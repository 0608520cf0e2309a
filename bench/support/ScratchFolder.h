#pragma once

#include <string>

// The one scratch folder of a benchmark program. It is made on first use under the given parent ($TMPDIR
// or /tmp when empty) and removed, with the files named through file(), when the program ends: at exit,
// and on an interrupt, termination or crash (the signal is then raised again).
class ScratchFolder {
 public:
  // Empty path() when the folder could not be made.
  static const ScratchFolder& get(const std::string& parent = {}, const std::string& prefix = "dalv_bench");

  const std::string& path() const { return path_; }
  bool ok() const { return !path_.empty(); }
  // The path of a file in the folder; at most 64 names are removed at the end.
  std::string file(const std::string& name) const;
  // Removes one file now (removing it again at the end is harmless).
  void remove(const std::string& name) const;

 private:
  ScratchFolder(const std::string& parent, const std::string& prefix);
  std::string path_;
};
