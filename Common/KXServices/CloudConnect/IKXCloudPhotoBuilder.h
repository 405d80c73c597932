#pragma once

#include "Platform/Core/KXGeometry.h"

#include <memory>

class KXExploreKey;
class KXPreviewSvcParams;
class KXQtPhotoBuilder;
struct __KXDoc;
struct __KXProgress;

/// What the cloud sync asks of the editing model's photo builder (`KXQtPhotoBuilder`): to make one, to read a photo's
/// small previews, to make the preview service's parameters for it and to say whether it is a RAW file. The sync lies
/// below the editing model, so it works a builder only through this; the editing model provides the one
/// implementation, set as the library loads. The builder may be one that a host's configuration made
/// (`IKXCloudConnectConfig::createPhotoBuilder`).
///
/// A builder is used from one thread at a time, as `KXQtPhotoBuilder` says.
class IKXCloudPhotoBuilder {
public:
    virtual ~IKXCloudPhotoBuilder() = default;

    /// The implementation, or null where the library has none.
    static IKXCloudPhotoBuilder* instance();
    /// Set once, before any caller can ask.
    static void setInstance(IKXCloudPhotoBuilder* builders);

    /// A builder with the default options, owned by the caller; null where the library has no editing model.
    static KXQtPhotoBuilder* create();

    virtual KXQtPhotoBuilder* make() = 0;
    virtual void destroy(KXQtPhotoBuilder* builder) = 0;
    /// `KXQtPhotoBuilder::loadPreviews`.
    virtual int loadPreviews(KXQtPhotoBuilder* builder, const KXExploreKey& key, const _KXSize& size, __KXDoc*& doc,
                             __KXProgress* progress, int extraPreviewTypes)
        = 0;
    /// `KXQtPhotoBuilder::setReadSidecar`.
    virtual void setReadSidecar(KXQtPhotoBuilder* builder, bool on) = 0;
    /// `KXQtPhotoBuilder::makeParams` for a catalog key.
    virtual int makeParams(KXQtPhotoBuilder* builder, const KXExploreKey& key, KXPreviewSvcParams*& params) = 0;
    /// `KXQtPhotoBuilder::isRaw`.
    virtual bool isRaw(KXQtPhotoBuilder* builder) = 0;
};

/// Hands a builder back to the editing model at the end of its owner's scope.
struct KXCloudPhotoBuilderDeleter {
    void operator()(KXQtPhotoBuilder* builder) const;
};
using KXCloudPhotoBuilderPtr = std::unique_ptr<KXQtPhotoBuilder, KXCloudPhotoBuilderDeleter>;
