// mxfsynth [options] <output.mxf>: writes a synthetic clip through the MXF library.
#include "ClipSynth.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "ulvomxf/ulvomxf.h"

namespace {

// Goes to stdout for --help and to stderr after a command line error.
const char* kUsage =
    "usage: mxfsynth [options] <output.mxf>\n"
    "  --picture KIND        prores (default), ulvoraw, vrx, ulvocore, ulvocore-vbe, mpeg\n"
    "  --size WxH            frame size (default 256x144)\n"
    "  --frames N            frame count (default 25)\n"
    "  --rate N[/D]          edit rate (default 25)\n"
    "  --layout N            file layout 1..5 (default 3)\n"
    "  --partition-seconds N essence per body partition (default 10)\n"
    "  --audio N             sound streams 0..8, 24-bit 48 kHz tones (default 0)\n"
    "  --tone HZ             tone of the first stream; stream i plays (i+1) x HZ (default 1000)\n"
    "  --start-timecode T    HH:MM:SS:FF or HH:MM:SS;FF (default 01:00:00:00)\n"
    "  --drop-frame          the time code counts drop frame (29.97, 59.94)\n"
    "  --seed N              seed of the identifiers (default 1)\n"
    "  --cut                 stop before the footer, like a recording cut short\n"
    "  --camera-metadata     clip, texture and descriptive camera metadata and per-frame values\n"
    "  --sync-pattern N      sync test: every N-th frame white with a one-frame burst of the tone on every\n"
    "                        sound stream, black and silent between\n"
    "  --channel-labels S:N,...  the sound streams' channel labels in order: symbol S (chL) and name N\n"
    "  --frame-line N:WxH@X,Y  with --camera-metadata: a frame line named N (up to three)\n"
    "  --chart               ulvocore: grey patches at -6 to +6 stops from 0.18 and a clipped one, side by side;\n"
    "                        ulvoraw: the same columns as raw samples, +6 stops one code under white and the\n"
    "                        last at white\n"
    "  --chart-roll          ulvoraw, with --chart: frame k's columns moved by k patches (column c shows patch\n"
    "                        (c + k) mod 14)\n";

// The digit check refuses signs, spaces and trailing text that stoull would let through, and the
// limit of 12 digits means stoull cannot overflow.
uint64_t number(const std::string& text, const char* what) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12)
    throw std::invalid_argument(std::string("invalid ") + what + ": " + text);
  return std::stoull(text);
}

// Twelve digits can exceed 32 bits, so 4294967296 is refused here instead of being cut to 0.
uint32_t number32(const std::string& text, const char* what) {
  const uint64_t v = number(text, what);
  if (v > 0xFFFFFFFFu) throw std::invalid_argument(std::string(what) + " out of range: " + text);
  return static_cast<uint32_t>(v);
}

// N:WxH@X,Y, every number within 0..32767.
DalvTools::SynthOptions::FrameLine frameLine(const std::string& text) {
  // The last colon ends the name, so the name may hold colons, and each later search starts at the
  // separator before it, so an x in the name is not mistaken for the size's. "A:x:100x50@3,4"
  // gives the name "A:x", 100x50 at 3,4. A missing separator restarts the search at 0 only to
  // reach the check below.
  const size_t colon = text.rfind(':');
  const size_t x = text.find('x', colon == std::string::npos ? 0 : colon);
  const size_t at = text.find('@', x == std::string::npos ? 0 : x);
  const size_t comma = text.find(',', at == std::string::npos ? 0 : at);
  if (colon == std::string::npos || x == std::string::npos || at == std::string::npos || comma == std::string::npos)
    throw std::invalid_argument("frame line is not N:WxH@X,Y: " + text);
  // Converts the text in [from, to). An empty piece fails in number(), and the bound is the
  // largest int16_t, so the cast keeps the value.
  const auto side = [&](size_t from, size_t to) {
    const uint64_t v = number(text.substr(from, to - from), "frame line");
    if (v > 32767) throw std::invalid_argument("frame line out of range: " + text);
    return static_cast<int16_t>(v);
  };
  DalvTools::SynthOptions::FrameLine line;
  line.name = text.substr(0, colon);
  line.width = side(colon + 1, x);
  line.height = side(x + 1, at);
  line.left = side(at + 1, comma);
  line.top = side(comma + 1, text.size());
  return line;
}

// Reads the arguments left to right. A repeated single-value option overwrites the earlier one,
// while --channel-labels and --frame-line append. Bad input throws, which main() turns into exit
// status 2.
DalvTools::SynthOptions parse(int argc, char** argv, std::string* output) {
  DalvTools::SynthOptions o;
  std::string timecode;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances i past the value so that the loop does not read it as an option; a value may
    // therefore begin with a dash. Each call consumes one argument, so a branch calls it once and
    // keeps the result if it needs it twice.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--picture") {
      const std::string v = value();
      if (!DalvTools::pictureFromName(v, &o.picture)) throw std::invalid_argument("unknown picture kind: " + v);
    } else if (a == "--size") {
      const std::string v = value();
      const size_t x = v.find('x');
      if (x == std::string::npos) throw std::invalid_argument("size must be WxH: " + v);
      o.width = number32(v.substr(0, x), "width");
      o.height = number32(v.substr(x + 1), "height");
    } else if (a == "--frames") {
      o.frames = number32(value(), "frame count");
    } else if (a == "--rate") {
      const std::string v = value();
      const size_t slash = v.find('/');
      // Without a slash, substr(0, npos) takes the whole text: "25" becomes 25/1, and "30000/1001"
      // splits into its two numbers.
      o.rateNumerator = number32(v.substr(0, slash), "rate");
      o.rateDenominator = slash == std::string::npos ? 1 : number32(v.substr(slash + 1), "rate");
    } else if (a == "--layout") {
      o.layout = number32(value(), "layout");
    } else if (a == "--partition-seconds") {
      o.partitionSeconds = number32(value(), "partition duration");
    } else if (a == "--audio") {
      o.audioStreams = number32(value(), "sound stream count");
    } else if (a == "--tone") {
      const std::string v = value();
      // stod stops at the first character it cannot use, so the count must match the whole length:
      // "440Hz" uses 3 of 5 and is refused. A failed conversion sets used to 0 to reach the same
      // message; empty text needs its own test because its length is 0 too.
      size_t used = 0;
      try {
        o.toneHz = std::stod(v, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used != v.size() || v.empty()) throw std::invalid_argument("invalid tone: " + v);
    } else if (a == "--start-timecode") {
      timecode = value();
    } else if (a == "--drop-frame") {
      o.dropFrame = true;
    } else if (a == "--seed") {
      o.seed = number(value(), "seed");
    } else if (a == "--cut") {
      o.finalise = false;
    } else if (a == "--sync-pattern") {
      o.flashPeriod = number32(value(), "flash period");
    } else if (a == "--camera-metadata") {
      o.cameraMetadata = true;
    } else if (a == "--chart") {
      o.chart = true;
    } else if (a == "--chart-roll") {
      o.chartRoll = true;
    } else if (a == "--channel-labels") {
      std::stringstream list(value());
      // Commas separate the labels, so a name cannot contain one, but it may contain colons since
      // only the first splits. "chL:Boom,chR" gives chL named Boom and chR with an empty name.
      for (std::string item; std::getline(list, item, ',');) {
        const size_t colon = item.find(':');
        o.channelLabels.push_back({item.substr(0, colon), colon == std::string::npos ? std::string() : item.substr(colon + 1)});
      }
    } else if (a == "--frame-line") {
      o.frameLines.push_back(frameLine(value()));
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      // Leaves before the MXF library is started or a temporary file exists, so there is nothing
      // to clean up.
      std::exit(0);
    } else if (!a.empty() && a[0] == '-') {
      throw std::invalid_argument("unknown option " + a);
    } else if (output->empty()) {
      *output = a;
    } else {
      throw std::invalid_argument("more than one output file");
    }
  }
  if (output->empty()) throw std::invalid_argument("no output file");
  // The time code stays text until here because its frame count depends on --rate and
  // --drop-frame, which may follow it on the command line.
  if (!timecode.empty()) {
    unsigned h, m, s, f;
    char separator, tail;
    // Exactly five conversions must succeed; tail matches only when something follows the frame
    // number, so "01:00:00:00x" yields six and is refused. The frame field takes three digits for
    // rates above 100.
    if (std::sscanf(timecode.c_str(), "%2u:%2u:%2u%c%3u%c", &h, &m, &s, &separator, &f, &tail) != 5 ||
        (separator != ':' && separator != ';') || h > 23 || m > 59 || s > 59)
      throw std::invalid_argument("time code must be HH:MM:SS:FF: " + timecode);
    // Frames per second rounded up, so 30000/1001 counts in 30s. The sum is made in 64 bits
    // because the numerator may fill 32. A zero denominator gives base 0, and the next test then
    // refuses whatever frame was given.
    const uint64_t base = o.rateDenominator ? (uint64_t{o.rateNumerator} + o.rateDenominator - 1) / o.rateDenominator : 0;
    if (f >= base) throw std::invalid_argument("time code frame beyond the rate: " + timecode);
    // Counts frames from midnight as if no number were skipped: 01:00:00:00 at 25 gives 90000.
    o.startTimecode = ((uint64_t{h} * 60 + m) * 60 + s) * base + f;
    if (o.dropFrame && base % 30 == 0) {
      // Drop frame skips base / 15 frame numbers at the start of every minute but each tenth.
      const uint64_t minutes = uint64_t{h} * 60 + m;
      if (s == 0 && m % 10 != 0 && f < base / 15)
        throw std::invalid_argument("no such drop-frame time code: " + timecode);
      // Takes off the numbers skipped since midnight. 01:00:00;00 at base 30 has 60 minutes, 54 of
      // them with 2 skipped numbers, so 108000 - 108 = 107892.
      o.startTimecode -= base / 15 * (minutes - minutes / 10);
    }
  }
  // Runs last so that it sees the options in their final combination, whatever order they came in.
  DalvTools::checkOptions(o);
  return o;
}

}  // namespace

// Exit status 2 means the command line was refused, 1 that a later step failed, and 0 that the
// clip stands under its final name.
int main(int argc, char** argv) {
  std::string output;
  DalvTools::SynthOptions options;
  try {
    options = parse(argc, argv, &output);
  } catch (const std::exception& e) {
    std::cerr << "mxfsynth: " << e.what() << "\n" << kUsage;
    return 2;
  }
  ulvomxf_log_init(ULVOMXF_LOG_ERROR, [](const char* message, unsigned) { std::fprintf(stderr, "%s\n", message); });
  ulvomxf_config_t config{};
  config.static_metadata_buffer_size = 1 << 20;
  if (ulvomxf_init(&config) != ULVOMXF_OK) {
    std::cerr << "mxfsynth: cannot initialise the MXF library\n";
    return 1;
  }
  // The clip is written beside the output and renamed over it when complete, so a failed run leaves
  // neither a half-written clip nor a damaged earlier file.
  std::string partial = output + ".XXXXXX";
  // mkstemp replaces the X characters inside partial, which then holds the real file name. Keeping
  // it in the output's directory keeps both names on one file system, as rename requires.
  const int fd = mkstemp(partial.data());
  if (fd < 0) {
    std::cerr << "mxfsynth: cannot create a file beside " << output << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  // mkstemp creates the file readable by its owner only. The mask can be read only by setting it,
  // so it is put back at once, and fchmod then gives the mode an ordinary new file would have:
  // 0644 under a mask of 022.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  // The sink is given the path, so this descriptor is no longer needed.
  close(fd);
  try {
    DalvTools::FileSink sink(partial);
    const DalvTools::SynthResult r = DalvTools::writeSyntheticClip(options, sink);
    // Closing comes before the rename, so an exception from the writer or from close() leaves an
    // earlier output file untouched.
    sink.close();
    if (std::rename(partial.c_str(), output.c_str()) != 0)
      throw std::runtime_error("cannot rename " + partial + " to " + output + ": " + std::strerror(errno));
    std::cout << output << ": " << r.frames << " frames, " << r.bytes << " bytes"
              << (options.finalise ? "" : " (cut before the footer)") << "\n";
  } catch (const std::exception& e) {
    std::cerr << "mxfsynth: " << e.what() << "\n";
    // The sink has already been destroyed by unwinding when this runs, and partial still names the
    // temporary file, since a failed rename leaves it in place.
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
