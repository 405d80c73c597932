/*
 * Keeps a uniform block's members by name, each add overwriting its namesake; a failed search
 * yields null or kNoOffset.
 */
#include "Common/KXCoreImage/GPU/KXGPUUboInfo.h"

void KXGPUUboInfo::addMember(const std::string& memberName, uint32_t offset, uint64_t memberSize)
{
    members[memberName] = {offset, memberSize, memberName};
}

const KXGPUUboMember* KXGPUUboInfo::member(const char* memberName) const
{
    // The map's transparent std::less<> lets a string_view search without building a std::string.
    const auto found = memberName ? members.find(std::string_view(memberName)) : members.end();
    return found == members.end() ? nullptr : &found->second;
}

uint32_t KXGPUUboInfo::memberOffset(const char* memberName) const
{
    const KXGPUUboMember* found = member(memberName);
    return found ? found->offset : kNoOffset;
}
