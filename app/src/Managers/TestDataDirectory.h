#pragma once

#include <string>

// The sample-data folder the build writes (the fake clip cache's sample metadata lives under it).
std::string testDataDirectory();
