/*
 * Builds a surface and a swap chain on a native window and takes them down again.
 * initializeSwapChain fetches the default device, has createSurface make the surface through Qt if
 * there is none, then has createSwapChain replace any earlier chain. The chain is destroyed
 * through mDevice, so releaseVulkanObjects must run before that device goes or another takes its
 * place. After it, the same sequence can start afresh.
 */
#include "Common/KXCoreImage/Vulkan/KXCoreVulkanWindow.h"

#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Common/KXCoreImage/Vulkan/KXVKInstance.h"
#include "Platform/Core/KXErrors.h"

#include <QVulkanInstance>

#include <algorithm>

namespace {

// A lower bound, passed as minImageCount: the driver may create more images than this.
constexpr uint32_t kSwapImageCount = 3;

// Falls back to the first format the surface reports, so the list must not be empty;
// createSwapChain checks that before it calls.
VkSurfaceFormatKHR chooseFormat(const std::vector<VkSurfaceFormatKHR>& formats)
{
    const auto srgb = std::ranges::find_if(formats, [](const VkSurfaceFormatKHR& candidate) {
        return candidate.format == VK_FORMAT_B8G8R8A8_SRGB && candidate.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    });
    return srgb != formats.end() ? *srgb : formats.front();
}

// FIFO is the one mode that Vulkan requires for presenting to a surface, so it can be chosen
// without a search.
VkPresentModeKHR choosePresentMode(const std::vector<VkPresentModeKHR>& modes)
{
    const bool hasMailbox = std::ranges::find(modes, VK_PRESENT_MODE_MAILBOX_KHR) != modes.end();
    return hasMailbox ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_FIFO_KHR;
}

} // namespace

KXCoreVulkanWindow::KXCoreVulkanWindow()
{
    setSurfaceType(QSurface::VulkanSurface);
}

KXCoreVulkanWindow::~KXCoreVulkanWindow()
{
    destroySwapChain();
}

// An update request stops here and is reported as not handled; other events take QWindow's usual
// path.
bool KXCoreVulkanWindow::event(QEvent* event)
{
    return event->type() != QEvent::UpdateRequest && QWindow::event(event);
}

int KXCoreVulkanWindow::createSurface()
{
    if (mSurface)
        return kKXNoError;

    QVulkanInstance* instance = KXVKInstance::sharedInstance()->qtInstance();
    KX_REQUIRE(instance, VK_ERROR_EXTENSION_NOT_PRESENT);
    // The order matters: Qt wants the instance set before create() makes the native window, and
    // the surface is made for that window.
    setVulkanInstance(instance);
    create();
    mSurface = QVulkanInstance::surfaceForWindow(this);
    KX_REQUIRE(mSurface, VK_ERROR_INITIALIZATION_FAILED);
    return kKXNoError;
}

int KXCoreVulkanWindow::initializeSwapChain()
{
    mDevice = KXVKInstance::sharedInstance()->defaultDevice();
    KX_TRY(createSurface());
    KX_TRY(createSwapChain());
    return kKXNoError;
}

int KXCoreVulkanWindow::createSwapChain()
{
    // Without a device or surface, or with a surface that reports no format or a device that can't present to it,
    // there would be a null or an empty list to read.
    KX_REQUIRE(mDevice && mSurface, kKXErrNoObject);
    const KXVKDevice::SwapChainSupportDetails support = mDevice->querySwapChainSupport(mSurface);
    const KXVKDevice::QueueFamilyIndices families = mDevice->findQueueFamilies(mSurface);
    KX_REQUIRE(!support.formats.empty() && families.graphics && families.present, kKXErrBadData);

    const VkSurfaceFormatKHR format = chooseFormat(support.formats);
    const uint32_t sharingFamilies[] = {*families.graphics, *families.present};
    // With families 0 and 2, both are listed and the images are shared, so no ownership transfer
    // between the queues is needed. With 0 and 0, the images are exclusive and the list is left
    // out.
    const bool isShared = *families.graphics != *families.present;
    const VkSwapchainCreateInfoKHR info {
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
        .surface = mSurface,
        .minImageCount = kSwapImageCount,
        .imageFormat = format.format,
        .imageColorSpace = format.colorSpace,
        .imageExtent = swapExtent(support.capabilities),
        .imageArrayLayers = 1,
        .imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
        .imageSharingMode = isShared ? VK_SHARING_MODE_CONCURRENT : VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = isShared ? 2u : 0u,
        .pQueueFamilyIndices = isShared ? sharingFamilies : nullptr,
        .preTransform = support.capabilities.currentTransform,
        .compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
        .presentMode = choosePresentMode(support.presentModes),
        .clipped = VK_TRUE,
    };
    // The create info names no old chain to retire, and a surface can't carry two live ones, so
    // the earlier chain goes first. If the creation then fails, that chain is gone all the same.
    destroySwapChain();
    KX_TRY(vkCreateSwapchainKHR(mDevice->nativeDevice(), &info, nullptr, &mSwapChain));
    return kKXNoError;
}

void KXCoreVulkanWindow::destroySwapChain()
{
    if (mSwapChain)
        vkDestroySwapchainKHR(mDevice->nativeDevice(), std::exchange(mSwapChain, VK_NULL_HANDLE), nullptr);
}

void KXCoreVulkanWindow::releaseVulkanObjects()
{
    // The chain needs mDevice for its destruction, so it goes before the pointer is cleared. With
    // mSurface null, the next createSurface doesn't return early.
    destroySwapChain();
    mDevice = nullptr;
    mSurface = VK_NULL_HANDLE;
    destroy();
}

VkExtent2D KXCoreVulkanWindow::swapExtent(const VkSurfaceCapabilitiesKHR& capabilities) const
{
    // A width of UINT32_MAX means that the swap chain sets the size; any other extent is the
    // surface's own and is taken as it is.
    if (capabilities.currentExtent.width != UINT32_MAX)
        return capabilities.currentExtent;
    // With limits of 1 to 4096, a window 5000 wide gets 4096.
    return {std::clamp(uint32_t(width()), capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
            std::clamp(uint32_t(height()), capabilities.minImageExtent.height, capabilities.maxImageExtent.height)};
}
