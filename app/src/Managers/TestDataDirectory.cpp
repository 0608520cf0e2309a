/*
 * Hands out the fake clip cache's default sample-data folder as a standard string.
 */
#include "Managers/TestDataDirectory.h"

#include "BoundaryLayer/Caches/FakeClipCache.h"

std::string testDataDirectory() { return DalvQt::FakeClipCache::defaultSampleDataDirectory().toStdString(); }
