// A handle whose header-metadata region is a test's byte vector.
#pragma once

#include <gtest/gtest.h>

#include "core/FileInternal.h"
#include "ulvomxf_support/KlvBuilder.h"
#include "ulvomxf/library.h"

// setHeader() copies the bytes into the fixture before the handle points at them, so a test may
// pass a temporary. The handle only borrows that memory; changing header's size later would leave
// the region stale.
class FileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    file = ulvomxf_file_alloc(nullptr);
    ASSERT_NE(file, nullptr);
  }
  void TearDown() override { ulvomxf_file_free(file); }

  void setHeader(const Bytes& bytes) {
    header = bytes;
    file->header_region = {header.data(), header.size()};
  }
  static ulvomxf_region_t region(Bytes& b) { return {b.data(), b.size()}; }

  ulvomxf_file_t* file = nullptr;
  Bytes header;
};
