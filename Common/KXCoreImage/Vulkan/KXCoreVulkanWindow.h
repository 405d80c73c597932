#pragma once

#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

#include <QWindow>

class KXVKDevice;

/// A window that is never shown, with a surface and a swap chain: GPU profilers attach only to programs that have
/// one. GUI thread only. The window lives as long as the process; its swap chain must go before the device, and its
/// surface before the instance, which releaseVulkanObjects does when the back end stops.
class KXCoreVulkanWindow : public QWindow {
    Q_OBJECT

public:
    KXCoreVulkanWindow();
    ~KXCoreVulkanWindow() override;

    int createSurface();
    VkSurfaceKHR surface() const { return mSurface; }

    /// Gives the window a swap chain on the default device, and a surface if it has none.
    int initializeSwapChain();
    int createSwapChain();
    VkSwapchainKHR swapChain() const { return mSwapChain; }

    VkExtent2D swapExtent(const VkSurfaceCapabilitiesKHR& capabilities) const;

    /// Lets the swap chain and the surface go, with the native window that holds the surface; the next start makes
    /// them again on its own instance and device.
    void releaseVulkanObjects();

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent*) override {}
    void resizeEvent(QResizeEvent*) override {}

private:
    void destroySwapChain();

    VkSwapchainKHR mSwapChain = VK_NULL_HANDLE;
    VkSurfaceKHR mSurface = VK_NULL_HANDLE; ///< Owned by Qt, with the native window.
    KXVKDevice* mDevice = nullptr;
};
