#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace MTL {
class Buffer;
} // namespace MTL

namespace DalvLib::Sdk::VrxDecoder {

// Owner of one GPU parameter buffer of the Vrx codec.
class ParameterBuffer {
public:
    virtual ~ParameterBuffer();
};

class MetalParameterBuffer final : public ParameterBuffer {
public:
    // Takes over the caller's reference to the buffer.
    explicit MetalParameterBuffer(MTL::Buffer* buffer);
    ~MetalParameterBuffer() override;
    MetalParameterBuffer(const MetalParameterBuffer&) = delete;
    MetalParameterBuffer& operator=(const MetalParameterBuffer&) = delete;

    MTL::Buffer* buffer() const { return mBuffer; }
    std::uint64_t length() const { return mLength; }

private:
    MTL::Buffer* mBuffer;
    std::uint64_t mLength;
    MTL::Buffer* mOwned; // the reference the destructor releases
};

// Parameter buffers of one instance, one per frame in flight, reused last returned first. A buffer
// handed out is a shared pointer whose deleter gives it back and keeps the cache alive until then.
// Thread-safe.
class ParameterBufferCache {
public:
    static std::shared_ptr<ParameterBufferCache> create();
    ~ParameterBufferCache();
    ParameterBufferCache(const ParameterBufferCache&) = delete;
    ParameterBufferCache& operator=(const ParameterBufferCache&) = delete;

    // The last returned free buffer; empty when none is free.
    std::shared_ptr<ParameterBuffer> getBuffer();
    // Takes the buffer over and hands it out at once.
    std::shared_ptr<ParameterBuffer> addNewBuffer(std::unique_ptr<ParameterBuffer> buffer);
    // Throws ErrorValue UNKNOWN_ERROR for a buffer the cache has not handed out.
    void returnBuffer(ParameterBuffer* buffer);

    std::size_t freeCount() const;
    std::size_t usedCount() const;

private:
    ParameterBufferCache() = default;
    std::shared_ptr<ParameterBuffer> handOut(ParameterBuffer* buffer);

    std::weak_ptr<ParameterBufferCache> mSelf;
    mutable std::mutex mMutex; // guards both lists
    std::vector<std::unique_ptr<ParameterBuffer>> mFreeBuffers;
    std::vector<ParameterBuffer*> mUsedBuffers; // owned
};

} // namespace DalvLib::Sdk::VrxDecoder
