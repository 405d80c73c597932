#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTypes.h"

#include <atomic>
#include <string>

class KXGPUMemoryMgr;

enum class KXGPUBufferUsage : uint32_t {
    Unknown = 0,
    Vertex = 1,
    Index = 2,
    Uniform = 3,
    Upload = 4,
    Download = 5,
};

/// One native buffer. Only the device makes them. One thread at a time maps it; any thread may release it.
class KXGPUBufferInfo {
public:
    KXGPUBufferInfo() = default;
    virtual ~KXGPUBufferInfo();

    KXGPUBufferInfo(const KXGPUBufferInfo&) = delete;
    KXGPUBufferInfo& operator=(const KXGPUBufferInfo&) = delete;

    /// Makes the memory addressable at *out. Fails with kKXErrBadData for a null out pointer or when it is mapped
    /// already. See KXGPUBufferMapping.
    virtual int map(void** out) = 0;
    virtual void unmap() = 0;

    /// The graphics API's handle; null when the buffer has no storage.
    virtual void* nativeBuffer() const = 0;

    /// Copies bytes to the start of the buffer.
    int writeData(const void* data, uint64_t byteCount);

    /// The bytes that were asked for.
    uint64_t size() const { return mSize; }
    void setSize(uint64_t bytes) { mSize = bytes; }

    /// The bytes that the allocator reserved.
    uint64_t allocatedSize() const { return mAllocatedSize; }
    void setAllocatedSize(uint64_t bytes) { mAllocatedSize = bytes; }

    bool isMapped() const { return mMapped; }

    const std::string& name() const { return mName; }
    void setName(std::string name) { mName = std::move(name); }

    KXGPUBufferUsage usage() const { return mUsage; }
    void setUsage(KXGPUBufferUsage usage) { mUsage = usage; }

    /// Set this and the allocated size before the buffer is registered with the memory manager.
    KXGPUMemoryClass memoryClass() const { return mMemoryClass; }
    void setMemoryClass(KXGPUMemoryClass memoryClass) { mMemoryClass = memoryClass; }

    /// The manager that counts this buffer, and that the destructor unregisters it from.
    KXGPUMemoryMgr* memoryMgr() const { return mMemoryMgr; }
    void setMemoryMgr(KXGPUMemoryMgr* memoryMgr) { mMemoryMgr = memoryMgr; }

    /// Forgets the manager if it is this one.
    void clearMemoryMgr(KXGPUMemoryMgr* memoryMgr) { mMemoryMgr.compare_exchange_strong(memoryMgr, nullptr); }

protected:
    bool mMapped = false;

private:
    uint64_t mSize = 0;
    uint64_t mAllocatedSize = 0;
    std::string mName;
    KXGPUBufferUsage mUsage = KXGPUBufferUsage::Unknown;
    KXGPUMemoryClass mMemoryClass = KXGPUMemoryClass::Unknown;
    std::atomic<KXGPUMemoryMgr*> mMemoryMgr = nullptr;
};

/// Keeps a buffer mapped for a scope.
class KXGPUBufferMapping {
public:
    explicit KXGPUBufferMapping(KXGPUBufferInfo& buffer);
    ~KXGPUBufferMapping();

    KXGPUBufferMapping(const KXGPUBufferMapping&) = delete;
    KXGPUBufferMapping& operator=(const KXGPUBufferMapping&) = delete;

    /// 0 when `bytes` can be used.
    int status() const;
    uint8_t* bytes() const { return static_cast<uint8_t*>(mAddress); }

private:
    KXGPUBufferInfo& mBuffer;
    void* mAddress = nullptr;
    int mMapStatus;
};
