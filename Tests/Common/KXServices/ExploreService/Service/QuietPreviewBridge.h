#pragma once

#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"
#include "Platform/Core/KXErrors.h"

/// A host's preview generator that has no previews and accepts every call. Tests derive from it and override the calls
/// that they watch.
class QuietPreviewBridge : public IExplorePreviewBridge {
public:
    int requestPreview(KXPhotoLocation*, bool&, bool&) override { return kKXNoError; }
    int updatePreview(KXPhotoLocation*) override { return kKXNoError; }
    int invalidatePreview(KXPhotoLocation*) override { return kKXNoError; }
    int getPreview(const KXExploreKey&, bool, __KXImage*& image) override
    {
        image = nullptr;
        return kKXNoError;
    }
    bool hasPreview(const KXExploreKey&) override { return false; }
    void pausePreviews() override {}
    void resumePreviews() override {}
    int getSettingsCopy(const KXExploreKey&, KXNDPresetWrapper*& settings) override
    {
        settings = nullptr;
        return kKXNoError;
    }
    void hasPreviewData(const KXExploreKey&, int, bool& result) override { result = false; }
};
