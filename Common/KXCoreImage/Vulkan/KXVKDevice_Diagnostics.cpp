/*
 * Turns Vulkan memory and error state into sizes, budgets and log text. The heap methods all read
 * mMemoryProperties, and cacheBudgetHeapIndices has to fill mDedicatedHeaps and mSharedHeaps
 * first, because budgetBytes and dedicatedVideoMemory return 0 while those lists are empty.
 * Failures enter through reportGPUFailure, which logs the result name and, for a lost device,
 * continues into the device-fault query. That query calls the driver twice, first for record
 * counts and then for the records themselves.
 */
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Platform/Core/KXLog.h"

#include <QStringList>

#include <algorithm>
#include <span>

namespace {

// Caps the two record arrays in logDeviceFault, whose sizes otherwise come straight from the
// driver.
constexpr uint32_t kMaxFaultRecords = 1024;
// Shifting right by 20 bits divides by 1,048,576 and drops the remainder, so 1.5 MiB is shown as
// 1.
constexpr int kMegabyteShift = 20;

struct FlagName {
    VkFlags flag;
    const char* name;
};

constexpr FlagName kHeapFlagNames[] = {
    {VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, "Device Local"},
    {VK_MEMORY_HEAP_MULTI_INSTANCE_BIT, "Multi Instance"},
};

constexpr FlagName kMemoryFlagNames[] = {
    {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "Device Local"},
    {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, "Host Visible"},
    {VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, "Host Coherent"},
    {VK_MEMORY_PROPERTY_HOST_CACHED_BIT, "Host Cached"},
    {VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, "Lazily Allocated"},
    {VK_MEMORY_PROPERTY_PROTECTED_BIT, "Protected"},
    {VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD, "Device Coherent AMD"},
    {VK_MEMORY_PROPERTY_DEVICE_UNCACHED_BIT_AMD, "Device Uncached AMD"},
    {VK_MEMORY_PROPERTY_RDMA_CAPABLE_BIT_NV, "RDMA Capable"},
};

/// From `VK_ERROR_FRAGMENTED_POOL` upward, without gaps.
constexpr const char* kResultNames[] = {
    "VK_ERROR_FRAGMENTED_POOL",
    "VK_ERROR_FORMAT_NOT_SUPPORTED",
    "VK_ERROR_TOO_MANY_OBJECTS",
    "VK_ERROR_INCOMPATIBLE_DRIVER",
    "VK_ERROR_FEATURE_NOT_PRESENT",
    "VK_ERROR_EXTENSION_NOT_PRESENT",
    "VK_ERROR_LAYER_NOT_PRESENT",
    "VK_ERROR_MEMORY_MAP_FAILED",
    "VK_ERROR_DEVICE_LOST",
    "VK_ERROR_INITIALIZATION_FAILED",
    "VK_ERROR_OUT_OF_DEVICE_MEMORY",
    "VK_ERROR_OUT_OF_HOST_MEMORY",
    "VK_SUCCESS",
    "VK_NOT_READY",
    "VK_TIMEOUT",
    "VK_EVENT_SET",
    "VK_EVENT_RESET",
    "VK_INCOMPLETE",
};
// vkResultName indexes the table by subtraction, so its length must cover -12 to 5, which is 18
// names. The check catches a missing entry but not two swapped ones.
static_assert(std::size(kResultNames) == VK_INCOMPLETE - VK_ERROR_FRAGMENTED_POOL + 1);

// Names appear in table order. A set bit without a table entry adds nothing, so "None" can also
// mean that only unlisted bits were set.
QString flagText(VkFlags flags, std::span<const FlagName> names)
{
    QStringList texts;
    for (const auto& [flag, name] : names) {
        if (flags & flag)
            texts.append(QLatin1String(name));
    }
    return texts.isEmpty() ? QStringLiteral("None") : texts.join(u", ");
}

// Changes the count in place, so the array sizes and the second driver call both use the capped
// value: 5000 becomes 1024, with a log line, while 1024 passes silently.
void limitFaultRecords(uint32_t& count, const char* kind)
{
    if (count > kMaxFaultRecords)
        KXLogUTF8("Vulkan device-fault %s records truncated from %u to %u", kind, count, kMaxFaultRecords);
    count = std::min(count, kMaxFaultRecords);
}

// Reads as many array entries as counts states, so counts must be the structure that went through
// the same driver call as fault.
void logFault(const VkDeviceFaultCountsEXT& counts, const VkDeviceFaultInfoEXT& fault)
{
    using Number = unsigned long long;
    KXLogUTF8("Vulkan device-fault description='%s' addressCount=%u vendorCount=%u", fault.description,
              counts.addressInfoCount, counts.vendorInfoCount);
    for (uint32_t index = 0; index < counts.addressInfoCount; ++index) {
        const VkDeviceFaultAddressInfoEXT& record = fault.pAddressInfos[index];
        // The casts match %llX, since a 64-bit Vulkan integer may be unsigned long rather than
        // unsigned long long.
        KXLogUTF8("Vulkan device-fault address index=%u type=%u address=0x%llX precision=0x%llX", index,
                  unsigned(record.addressType), Number(record.reportedAddress), Number(record.addressPrecision));
    }
    for (uint32_t index = 0; index < counts.vendorInfoCount; ++index) {
        const VkDeviceFaultVendorInfoEXT& record = fault.pVendorInfos[index];
        KXLogUTF8("Vulkan device-fault vendor index=%u description='%s' code=0x%llX data=0x%llX", index,
                  record.description, Number(record.vendorFaultCode), Number(record.vendorFaultData));
    }
}

} // namespace

bool KXVKDevice::heapHasType(uint32_t heap, VkMemoryPropertyFlags with, VkMemoryPropertyFlags without) const
{
    const std::span types(mMemoryProperties.memoryTypes, mMemoryProperties.memoryTypeCount);
    return std::ranges::any_of(types, [&](const VkMemoryType& type) {
        // One masked comparison tests both conditions on a single type. With device-local (1)
        // wanted and host-visible (2) unwanted, flags 1 give 1 and match, while flags 7 give 3 and
        // do not.
        return type.heapIndex == heap && (type.propertyFlags & (with | without)) == with;
    });
}

uint64_t KXVKDevice::sizeOfHeaps(const std::vector<uint32_t>& heaps) const
{
    uint64_t size = 0;
    for (uint32_t heap : heaps)
        size += mMemoryProperties.memoryHeaps[heap].size;
    return size;
}

// Puts a heap in at most one list. One device-local type without host visibility is enough for the
// dedicated list, even if the heap has other types; a heap without device-local types enters
// neither. Clearing first keeps a repeated call from doubling entries.
void KXVKDevice::cacheBudgetHeapIndices()
{
    mDedicatedHeaps.clear();
    mSharedHeaps.clear();
    for (uint32_t heap = 0; heap < memoryHeapCount(); ++heap) {
        if (heapHasType(heap, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
            mDedicatedHeaps.push_back(heap);
        else if (heapHasType(heap, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT))
            mSharedHeaps.push_back(heap);
    }
}

uint64_t KXVKDevice::budgetBytes() const
{
    // Without an allocator the budgets stay zero, so both totals below are 0 and the result falls
    // back to plain heap sizes.
    std::array<VmaBudget, VK_MAX_MEMORY_HEAPS> budgets {};
    if (mAllocator)
        vmaGetHeapBudgets(mAllocator, budgets.data());

    // Dedicated heaps come first, and shared heaps count only if the dedicated total is 0. The two
    // are not added together here. A heap of 8 GiB with a 6 GiB budget contributes 6 GiB.
    for (const std::vector<uint32_t>* heaps : {&mDedicatedHeaps, &mSharedHeaps}) {
        uint64_t total = 0;
        for (uint32_t heap : *heaps)
            total += std::min(mMemoryProperties.memoryHeaps[heap].size, budgets[heap].budget);
        if (total > 0)
            return total;
    }
    if (const uint64_t dedicated = dedicatedVideoMemory())
        return dedicated;
    return sizeOfHeaps(mDedicatedHeaps) + sizeOfHeaps(mSharedHeaps);
}

uint64_t KXVKDevice::dedicatedVideoMemory() const
{
    return sizeOfHeaps(mDedicatedHeaps);
}

uint64_t KXVKDevice::sharedSystemMemory() const
{
    std::vector<uint32_t> heaps;
    for (uint32_t heap = 0; heap < memoryHeapCount(); ++heap) {
        // On a discrete device, device-local heaps are left out even when the CPU can map them. On
        // other devices such a heap still counts if it has a host-visible type.
        const bool isOnCard
            = isDiscrete() && (mMemoryProperties.memoryHeaps[heap].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT);
        if (!isOnCard && heapHasType(heap, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
            heaps.push_back(heap);
    }
    return sizeOfHeaps(heaps);
}

void KXVKDevice::dumpBudgets()
{
    if (!mAllocator || !memoryMgr())
        return;
    std::array<VmaBudget, VK_MAX_MEMORY_HEAPS> budgets {};
    vmaGetHeapBudgets(mAllocator, budgets.data());
    for (uint32_t heap = 0; heap < memoryHeapCount(); ++heap) {
        // Shifting before the cast keeps large byte counts within int: 8 GiB becomes 8192.
        KXLogUTF8("Heap: %d Budget: %d Usage: %d", int(heap), int(budgets[heap].budget >> kMegabyteShift),
                  int(budgets[heap].usage >> kMegabyteShift));
    }
    KXLogUTF8("GPU Memory Mgr: %s", memoryMgr()->dumpExternal().c_str());
}

QString KXVKDevice::createMemoryInfo() const
{
    QString text = QStringLiteral("\nName: %1\n").arg(QString::fromStdString(name()));
    text += u"Memory Heaps\n\n";
    for (uint32_t index = 0; index < memoryHeapCount(); ++index) {
        const VkMemoryHeap& heap = mMemoryProperties.memoryHeaps[index];
        text += QStringLiteral("Heap index: %1 Size: %2 Flags: %3\n")
                    .arg(index)
                    .arg(heap.size)
                    .arg(flagText(heap.flags, kHeapFlagNames));
    }
    text += u"\nMemory Types\n\n";
    // Types are listed in index order, and each heap index refers back to the heap table above.
    for (const VkMemoryType& type : std::span(mMemoryProperties.memoryTypes, mMemoryProperties.memoryTypeCount)) {
        text += QStringLiteral("Heap Index: %1 Memory Flags: %2\n")
                    .arg(type.heapIndex)
                    .arg(flagText(type.propertyFlags, kMemoryFlagNames));
    }
    return text;
}

const char* KXVKDevice::vkResultName(int result)
{
    // Codes outside the core range, such as extension results, would index past the table.
    // VK_SUCCESS (0) maps to entry 12.
    const bool isNamed = result >= VK_ERROR_FRAGMENTED_POOL && result <= VK_INCOMPLETE;
    return isNamed ? kResultNames[result - VK_ERROR_FRAGMENTED_POOL] : "unknown VkResult";
}

void KXVKDevice::reportGPUFailure(int code, const char* file, int line)
{
    KXLogUTF8("Event (%d) %s on line %d of %s", code, vkResultName(code), line, fileNameFromPath(file));
    // The fault query is only valid once the device is lost, so other codes end with the log line.
    if (code == VK_ERROR_DEVICE_LOST)
        logDeviceFaultDiagnostics();
}

void KXVKDevice::logDeviceFaultDiagnostics() const
{
    if (!mDevice || !mDeviceFaultEnabled) {
        KXLogUTF8("Vulkan device-fault diagnostics unavailable");
        return;
    }
    // This is an extension function, so it is looked up through the device at run time and may
    // come back null.
    const auto getFault
        = reinterpret_cast<PFN_vkGetDeviceFaultInfoEXT>(vkGetDeviceProcAddr(mDevice, "vkGetDeviceFaultInfoEXT"));
    if (!getFault) {
        KXLogUTF8("Vulkan device-fault diagnostics function unavailable");
        return;
    }
    logDeviceFault(mDevice, getFault);
}

void KXVKDevice::logDeviceFault(VkDevice device, PFN_vkGetDeviceFaultInfoEXT getFault)
{
    VkDeviceFaultCountsEXT counts {VK_STRUCTURE_TYPE_DEVICE_FAULT_COUNTS_EXT};
    // A null info pointer asks the driver for counts only.
    if (const VkResult result = getFault(device, &counts, nullptr); result != VK_SUCCESS) {
        KXLogUTF8("Vulkan device-fault count query failed result=%s (%d)", vkResultName(result), result);
        return;
    }
    limitFaultRecords(counts.addressInfoCount, "address");
    limitFaultRecords(counts.vendorInfoCount, "vendor");
    // No buffer is supplied for the vendor binary, so its size must be zero in the second call.
    counts.vendorBinarySize = 0;

    std::vector<VkDeviceFaultAddressInfoEXT> addresses(counts.addressInfoCount);
    std::vector<VkDeviceFaultVendorInfoEXT> vendors(counts.vendorInfoCount);
    VkDeviceFaultInfoEXT fault {
        .sType = VK_STRUCTURE_TYPE_DEVICE_FAULT_INFO_EXT,
        .pAddressInfos = addresses.empty() ? nullptr : addresses.data(),
        .pVendorInfos = vendors.empty() ? nullptr : vendors.data(),
    };

    const VkResult result = getFault(device, &counts, &fault);
    // VK_INCOMPLETE is expected when the counts were capped, and the records that were written are
    // still worth logging.
    if (result == VK_SUCCESS || result == VK_INCOMPLETE)
        logFault(counts, fault);
    else
        KXLogUTF8("Vulkan device-fault query failed result=%s (%d)", vkResultName(result), result);
}
