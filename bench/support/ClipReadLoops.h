#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace DalvLib::Input {
class IClipSource;
}

namespace BenchSupport {

// The size of a file in bytes; 0 when it cannot be asked.
std::int64_t fileBytes(const std::string& path);

// Runs the shell command once an iteration, the clip's bytes counted as processed. Skips with noClip when
// the clip's path is empty, and with the command when it fails.
void runCommand(benchmark::State& state, const std::string& clip, const std::string& command, const char* noClip);

// Every frame of the source once an iteration: readImage into a buffer of the image's size. Counts the
// frames and, as processed, the bytes of the source's file.
void readEveryImage(benchmark::State& state, DalvLib::Input::IClipSource& source);

// As readEveryImage, with readFrame: the image, the audio of every channel and the frame's metadata.
void readEveryFrame(benchmark::State& state, DalvLib::Input::IClipSource& source);

} // namespace BenchSupport
