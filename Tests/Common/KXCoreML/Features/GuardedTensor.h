#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensorStorage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

/// A tensor whose elements end exactly where an inaccessible page begins, so that a read one byte past them
/// stops the test program. The elements start zeroed. The mapping is released with the object.
class GuardedTensor {
public:
    GuardedTensor(const KXCoreMLShape& shape, KXCoreMLTensorDataType type)
    {
        const size_t bytes = KXCoreMLTensorByteCount(shape, type).value_or(0);
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t dataPages = (bytes + page - 1) / page;
        mLength = (dataPages + 1) * page;
        mMapping = mmap(nullptr, mLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mMapping == MAP_FAILED) {
            mMapping = nullptr;
            return;
        }
        char* const guard = static_cast<char*>(mMapping) + dataPages * page;
        mprotect(guard, page, PROT_NONE);
        char* const start = guard - bytes;
        std::memset(start, 0, bytes);
        tensor = KXCoreMLTensor(
            KXSharedPtrCpp<KXCoreMLTensorStorage>::adopt(new KXCoreMLTensorStorageView(shape, type, start, bytes))
                .get());
    }
    ~GuardedTensor()
    {
        tensor.clear();
        if (mMapping)
            munmap(mMapping, mLength);
    }
    GuardedTensor(const GuardedTensor&) = delete;
    GuardedTensor& operator=(const GuardedTensor&) = delete;

    KXCoreMLTensor tensor;

private:
    void* mMapping = nullptr;
    size_t mLength = 0;
};
