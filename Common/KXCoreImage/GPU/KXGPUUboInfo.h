#pragma once

#include <cstdint>
#include <map>
#include <string>

struct KXGPUUboMember {
    uint32_t offset = 0;
    uint64_t size = 0;
    std::string name;
};

/// The layout of a kernel's uniform block.
struct KXGPUUboInfo {
    static constexpr uint32_t kNoOffset = 0xFFFFFFFF;

    uint64_t size = 0; ///< 0 when the kernel has no block.
    std::string name;  ///< The name of the block's type.
    std::map<std::string, KXGPUUboMember, std::less<>> members;

    /// Adds the member, or replaces the one of that name.
    void addMember(const std::string& memberName, uint32_t offset, uint64_t memberSize);

    /// The member of that name, or null.
    const KXGPUUboMember* member(const char* memberName) const;

    /// The member's offset, or kNoOffset.
    uint32_t memberOffset(const char* memberName) const;

    /// Forgets the members, the size and the name.
    void clearMembers() { *this = {}; }
};
