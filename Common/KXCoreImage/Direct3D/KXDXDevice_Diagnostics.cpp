/*
 * Turns a failed Direct3D call into log lines, starting at reportGPUFailure. The failing code is
 * logged first, then the removal data that Direct3D kept (DRED) if the device is gone, and last
 * the debug layer's stored messages. Each source may be absent: a missing device, DRED interface
 * or info queue only shortens the output.
 */
#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"

#include "Platform/Core/KXLog.h"

#include <vector>

namespace {

// Bounds each DRED list, so a long chain of nodes cannot flood the log.
constexpr uint32_t kMaxListedEntries = 1024;

const char* nameOr(const char* name)
{
    return name ? name : "unnamed";
}

// Walks the linked list from its head; a null head logs nothing. The limit is tested before an
// entry is written, so indices 0 to 1023 appear, and the truncation line comes only if a further
// node exists.
template <class Allocation>
void logAllocations(const Allocation* node, const char* kind)
{
    uint32_t index = 0;
    for (; node; node = node->pNext, ++index) {
        if (index == kMaxListedEntries) {
            KXLogUTF8("D3D12 DRED %s allocation output truncated after %u entries", kind, kMaxListedEntries);
            return;
        }
        KXLogUTF8("D3D12 DRED %s allocation index=%u name='%s' type=%u", kind, index, nameOr(node->ObjectNameA),
                  unsigned(node->AllocationType));
    }
}

} // namespace

void KXDXDevice::reportGPUFailure(int code, const char* file, int line)
{
    // The removal reason is a success code while the device still works, which skips the DRED part
    // below. Without a device E_FAIL stands in, and logDeviceRemovedDiagnostics then returns at
    // once.
    const HRESULT removed = mDevice ? mDevice->GetDeviceRemovedReason() : E_FAIL;
    // This platform has no system message table for these results.
    KXLogUTF8("Event (0x%08X) %s on line %d of %s - '%s'", unsigned(code), dxErrorName(HRESULT(code)), line,
              fileNameFromPath(file), "unavailable");
    if (FAILED(removed))
        logDeviceRemovedDiagnostics(removed);
    logDebugMessages(nullptr);
}

void KXDXDevice::logDeviceRemovedDiagnostics(HRESULT reason)
{
    if (!mDevice)
        return;
    KXLogUTF8("D3D12 device removed reason=%s (0x%08X)", dxErrorName(reason), unsigned(reason));
    KXDXPtr<ID3D12DeviceRemovedExtendedData> extended;
    auto [iid, out] = KXDXOut(extended);
    if (const HRESULT result = mDevice->QueryInterface(iid, out); FAILED(result) || !extended) {
        KXLogUTF8("D3D12 DRED unavailable hr=%s (0x%08X)", dxErrorName(result), unsigned(result));
        return;
    }

    // Breadcrumbs and page fault data are fetched independently: a failure here is logged and the
    // page fault query still runs.
    D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT breadcrumbs {};
    if (const HRESULT result = extended->GetAutoBreadcrumbsOutput(&breadcrumbs); FAILED(result)) {
        KXLogUTF8("D3D12 DRED GetAutoBreadcrumbsOutput failed hr=%s (0x%08X)", dxErrorName(result), unsigned(result));
    } else {
        uint32_t index = 0;
        for (const D3D12_AUTO_BREADCRUMB_NODE* node = breadcrumbs.pHeadAutoBreadcrumbNode; node;
             node = node->pNext, ++index) {
            if (index == kMaxListedEntries) {
                KXLogUTF8("D3D12 DRED breadcrumb output truncated after %u entries", kMaxListedEntries);
                break;
            }
            // The completed value counts the operations the GPU got through in that command list:
            // completed=3 count=5 means it stopped after the third of five. 0xFFFFFFFF marks a
            // node without a value pointer.
            KXLogUTF8("D3D12 DRED breadcrumb index=%u commandList='%s' commandQueue='%s' completed=%u count=%u", index,
                      nameOr(node->pCommandListDebugNameA), nameOr(node->pCommandQueueDebugNameA),
                      node->pLastBreadcrumbValue ? unsigned(*node->pLastBreadcrumbValue) : 0xFFFFFFFFu,
                      unsigned(node->BreadcrumbCount));
        }
    }

    D3D12_DRED_PAGE_FAULT_OUTPUT pageFault {};
    if (const HRESULT result = extended->GetPageFaultAllocationOutput(&pageFault); FAILED(result)) {
        KXLogUTF8("D3D12 DRED GetPageFaultAllocationOutput failed hr=%s (0x%08X)", dxErrorName(result),
                  unsigned(result));
        return;
    }
    KXLogUTF8("D3D12 DRED pageFaultVA=0x%llX", (unsigned long long)pageFault.PageFaultVA);
    logAllocations(pageFault.pHeadExistingAllocationNode, "existing");
    logAllocations(pageFault.pHeadRecentFreedAllocationNode, "recently freed");
}

void KXDXDevice::logDebugMessages(const char* prefix)
{
    if (!mInfoQueue)
        return;
    const UINT64 count = mInfoQueue->GetNumStoredMessagesAllowedByRetrievalFilter();
    for (UINT64 i = 0; i < count; ++i) {
        // The first GetMessage call has no buffer and only reports the byte size; the second fills
        // a buffer of that size. The size differs per message because the description text is
        // stored behind the struct, so pDescription is usable only while the buffer lives.
        SIZE_T size = 0;
        if (FAILED(mInfoQueue->GetMessage(i, nullptr, &size)) || size == 0)
            continue;
        std::vector<uint8_t> buffer(size, 0);
        auto* message = reinterpret_cast<D3D12_MESSAGE*>(buffer.data());
        if (FAILED(mInfoQueue->GetMessage(i, message, &size)) || !message->pDescription)
            continue;
        KXLogUTF8("%s%sD3D12 message id=%u severity=%u: %s", prefix ? prefix : "", prefix ? ": " : "",
                  unsigned(message->ID), unsigned(message->Severity), message->pDescription);
    }
    // Reading does not remove messages, so they are cleared after the loop; otherwise the next
    // report would log them again.
    mInfoQueue->ClearStoredMessages();
}
