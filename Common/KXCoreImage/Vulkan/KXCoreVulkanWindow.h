#pragma once

#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

#include <QWindow>

class KXVKDevice;

/// A window that is never shown, with a surface and a swap chain: GPU profilers attach only to programs that have
/// one. GUI thread only. Its swap chain must go before the device, and the window before the instance.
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
