/*
 * Keeps the inputs of a preset render and tells its records apart by usage. preset() answers only
 * with a record whose usage is not kKXNDUsagePhotoSettings and getSettings() only with one whose
 * usage is, though both read the same two members. Each setter retains the new object before the
 * old one is let go.
 */
#include "Common/KXServices/NDService/KXNDApplyParams.h"

KXNDApplyParams::~KXNDApplyParams() = default;

KXNDPresetWrapper* KXNDApplyParams::preset() const
{
    if (mPreset && mPreset->usage() != kKXNDUsagePhotoSettings)
        return mPreset.get();
    // Only the front entry is examined: with a photo-settings record first and another kind
    // second, the result is null.
    if (!mPhotoSettings.empty() && mPhotoSettings.front() && mPhotoSettings.front()->usage() != kKXNDUsagePhotoSettings)
        return mPhotoSettings.front().get();
    return nullptr;
}

void KXNDApplyParams::setPreset(KXNDPresetWrapper* preset)
{
    mPreset = KXRetain(preset);
}

std::vector<KXNDPresetWrapper*> KXNDApplyParams::photoSettings() const
{
    std::vector<KXNDPresetWrapper*> settings;
    for (const auto& record : mPhotoSettings)
        settings.push_back(record.get());
    return settings;
}

void KXNDApplyParams::setPhotoSettings(const std::vector<KXNDPresetWrapper*>& settings)
{
    // The new list is built aside, so a record that stands in both the old and the new list keeps
    // a reference throughout.
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> held;
    for (KXNDPresetWrapper* record : settings)
        held.push_back(KXRetain(record));
    mPhotoSettings = std::move(held);
}

KXNDPresetWrapper* KXNDApplyParams::getSettings(const std::string& pluginID) const
{
    // A photo-settings record in mPreset decides alone: when its first plugin ID differs, the
    // answer is null and mPhotoSettings is not searched.
    if (mPreset && mPreset->usage() == kKXNDUsagePhotoSettings) {
        const auto& ids = mPreset->pluginID();
        return !ids.empty() && ids.front() == pluginID ? mPreset.get() : nullptr;
    }
    for (const auto& record : mPhotoSettings) {
        // Null entries are stepped over, only the first plugin ID of a record counts, and the
        // first match wins.
        if (record && record->usage() == kKXNDUsagePhotoSettings && !record->pluginID().empty()
            && record->pluginID().front() == pluginID)
            return record.get();
    }
    return nullptr;
}

void KXNDApplyParams::setProgress(__KXProgress* progress)
{
    mProgress = Handle<__KXProgress>::retain(progress);
}

void KXNDApplyParams::setColorProfile(__KXColorProfile* profile)
{
    mColorProfile = Handle<__KXColorProfile>::retain(profile);
}

void KXNDApplyParams::setSourceImage(__KXImage* image)
{
    mSourceImage = Handle<__KXImage>::retain(image);
}

void KXNDApplyParams::setImageParams(KXCoreStackImageParams* params)
{
    mImageParams = Handle<KXCoreStackImageParams>::retain(params);
}

void KXNDApplyParams::setRawData(__KXDocRawData* data)
{
    mRawData = Handle<__KXDocRawData>::retain(data);
}

void KXNDApplyParams::setDoc(__KXDoc* doc)
{
    mDoc = Handle<__KXDoc>::retain(doc);
}
