#pragma once

// The Vulkan API as the back end sees it. Its entry points are loaded at run time, so the library starts on a
// machine without a driver. Include this before any Qt header that pulls in Vulkan.

#include <volk.h>

#include <cstdint>
#include <vector>

class KXGPUDevice;

/// Hands a failed Vulkan result to the device's failure report (to the log, without a device) and returns it.
int KXVKReportFailure(KXGPUDevice* device, int result, const char* file, int line);

/// Makes a Vulkan call; on failure reports its result through `device` and returns it as the status.
#define KX_VK_TRY(device, call)                                                                                        \
    do {                                                                                                               \
        if (const VkResult kxResult = (call); kxResult != VK_SUCCESS)                                                  \
            return KXVKReportFailure((device), kxResult, __FILE_NAME__, __LINE__);                                     \
    } while (false)

/// The size of a container as Vulkan takes it.
template <class Container>
uint32_t KXVKCount(const Container& container)
{
    return static_cast<uint32_t>(container.size());
}

/// Runs one of Vulkan's queries that are called once for the count and once for the records. A list that grew
/// between the two calls is no failure.
template <class Record, class Query, class... Arguments>
VkResult KXVKEnumerate(std::vector<Record>& records, Query query, Arguments... arguments)
{
    const auto failed = [](VkResult result) { return result != VK_SUCCESS && result != VK_INCOMPLETE; };
    records.clear();
    uint32_t count = 0;
    VkResult result = query(arguments..., &count, nullptr);
    if (!failed(result) && count > 0) {
        records.resize(count);
        result = query(arguments..., &count, records.data());
        records.resize(failed(result) ? 0 : count);
    }
    return failed(result) ? result : VK_SUCCESS;
}

/// The C strings of a list of names, valid for as long as the list is unchanged.
template <class Names>
std::vector<const char*> KXVKNamePointers(const Names& names)
{
    std::vector<const char*> pointers;
    for (const auto& name : names)
        pointers.push_back(name.c_str());
    return pointers;
}
