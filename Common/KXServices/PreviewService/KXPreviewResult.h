/*
 * Holds the outcome of one preview job in private fields with read-only accessors. KXPreviewSvc, a
 * friend, can fill the fields; a subscriber gets the object through KXPreviewSubscriptionState, by
 * reference when delivered inline or as a copy through a queued signal. Since copies share their
 * images and document, a receiver has to treat those as shared data.
 */
#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcPreview.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormatTypes.h"
#include "Platform/Document/KXMetaData.h"

#include <QMetaType>
#include <QString>

#include <vector>

/// What a client hears of one finished preview job. A value: copies share the images, the document and the presets
/// through their reference counts, and may live on different threads.
class KXPreviewResult {
public:
    KXExploreKey exploreKey() const { return mExploreKey; }
    KXQtPath path() const { return mPath; }
    QString photoGuid() const { return mPhotoGuid; }
    QString userRequestID() const { return mUserRequestID; }
    int jobID() const { return mJobID; }
    int jobFlags() const { return mJobFlags; }
    int userToken() const { return mUserToken; }
    int serial() const { return mSerial; }
    int error() const { return mError; }
    int origin() const { return mOrigin; }
    KXMetaDataOrientation orientation() const { return mOrientation; }
    KXImageFormatImplementation kxDocImpl() const { return mKXDocImpl; }
    long long jobTime() const { return mJobTime; }
    bool canceled() const { return mCanceled; }
    bool cacheHit() const { return mCacheHit; }
    bool settingsApplied() const { return mSettingsApplied; }
    bool appliedColorProfile() const { return mAppliedColorProfile; }
    bool fromDiskCacheCollection() const { return mFromDiskCacheCollection; }
    // The reference is valid only as long as this result, so a callback that wants the outputs
    // later must copy the vector or the whole result.
    const std::vector<KXPreviewOutput>& outputs() const { return mOutputs; }
    const std::vector<KXSharedPtrCpp<KXNDPresetWrapper>>& photoSettings() const { return mPhotoSettings; }
    // Returned as a counted pointer, so the document can outlive the result.
    KXSharedPtrC<__KXDoc> document() const { return mDocument; }
    KXSharedPtrCpp<KXNDPresetWrapper> preset() const { return mPreset; }
    // A cancelled job doesn't count as a success, even when its error is 0.
    bool succeeded() const { return mError == 0 && !mCanceled; }

private:
    friend class KXPreviewSvc;

    KXExploreKey mExploreKey;
    KXQtPath mPath;
    QString mPhotoGuid;
    int mJobID = 0;
    QString mUserRequestID;
    int mJobFlags = 0;
    int mUserToken = 0;
    int mSerial = 0;
    KXMetaDataOrientation mOrientation = KXMetaDataOrientation(0);
    int mError = 0;
    bool mCanceled = false;
    bool mCacheHit = false;
    bool mSettingsApplied = false;
    long long mJobTime = 0;
    int mOrigin = 1;
    KXImageFormatImplementation mKXDocImpl = kKXImageFormatImplementationDefault;
    bool mAppliedColorProfile = false;
    bool mFromDiskCacheCollection = false;
    std::vector<KXPreviewOutput> mOutputs;
    KXSharedPtrC<__KXDoc> mDocument;
    KXSharedPtrCpp<KXNDPresetWrapper> mPreset;
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> mPhotoSettings;
};

// Lets Qt store a copy of the result in the event of a queued signal, which
// KXPreviewSubscriptionEmitter::resultReady needs.
Q_DECLARE_METATYPE(KXPreviewResult)
