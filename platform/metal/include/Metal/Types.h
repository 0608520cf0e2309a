// Plain value types of the Metal layer.
#pragma once

#include <cstdint>

namespace MTL {

struct Size {
    uint64_t width = 1;
    uint64_t height = 1;
    uint64_t depth = 1;
};

struct Range {
    uint64_t location = 0;
    uint64_t length = 0;
};

enum class StorageMode { Shared, Managed, Private };

// Options of newBuffer: the storage mode sits in bits 4 to 7, as MTLResourceOptions has it.
using ResourceOptions = uint64_t;
constexpr ResourceOptions ResourceStorageModeShared = 0;
constexpr ResourceOptions ResourceStorageModeManaged = 1u << 4;
constexpr ResourceOptions ResourceStorageModePrivate = 2u << 4;

enum class GPUFamily { Apple4, Apple7, Common1, Common2, Common3, Mac2 };

enum class DataType { Bool, UChar, UShort, UInt, Int, Float };

enum class Mutability { Default, Mutable, Immutable };

enum class CommandBufferStatus { NotEnqueued, Enqueued, Committed, Scheduled, Completed, Error };

} // namespace MTL
