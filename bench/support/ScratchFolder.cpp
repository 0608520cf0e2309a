#include "ScratchFolder.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Fixed storage, so that the signal handler only calls unlink and rmdir on ready paths.
constexpr int kMaxFiles = 64;
constexpr size_t kMaxPath = 4096;
char gFolder[kMaxPath];
char gFiles[kMaxFiles][kMaxPath];
volatile sig_atomic_t gFileCount = 0;
std::mutex gMutex;  // guards gFiles for file() and remove(); the handler reads them without it

void removeAll() {
  for (int i = 0; i < gFileCount; ++i)
    if (gFiles[i][0]) unlink(gFiles[i]);
  if (gFolder[0]) rmdir(gFolder);
}

void onSignal(int sig) {
  removeAll();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

const ScratchFolder& ScratchFolder::get(const std::string& parent, const std::string& prefix) {
  static const ScratchFolder folder(parent, prefix);
  return folder;
}

ScratchFolder::ScratchFolder(const std::string& parent, const std::string& prefix) {
  std::string base = parent;
  if (base.empty()) {
    const char* t = getenv("TMPDIR");
    base = t && *t ? t : "/tmp";
  }
  std::string pattern = base + "/" + prefix + "_XXXXXX";
  if (pattern.size() >= kMaxPath - 256 || !mkdtemp(pattern.data())) return;
  path_ = pattern;
  memcpy(gFolder, pattern.c_str(), pattern.size() + 1);
  std::atexit(removeAll);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE}) signal(sig, onSignal);
}

std::string ScratchFolder::file(const std::string& name) const {
  const std::string full = path_ + "/" + name;
  std::lock_guard<std::mutex> lock(gMutex);
  for (int i = 0; i < gFileCount; ++i)
    if (full == gFiles[i]) return full;
  if (gFileCount < kMaxFiles && full.size() < kMaxPath) {
    memcpy(gFiles[gFileCount], full.c_str(), full.size() + 1);
    gFileCount = gFileCount + 1;
  }
  return full;
}

void ScratchFolder::remove(const std::string& name) const {
  const std::string full = path_ + "/" + name;
  unlink(full.c_str());
}
