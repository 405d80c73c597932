#include "Common/KXCoreEdit/Controllers/KXQtPhotoBuilder.h"
#include "Common/KXServices/CloudConnect/IKXCloudPhotoBuilder.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"

// The photo builder's answer to the cloud sync below it.

namespace {

class KXCloudPhotoBuilder final : public IKXCloudPhotoBuilder {
public:
    KXQtPhotoBuilder* make() override { return new KXQtPhotoBuilder(); }
    void destroy(KXQtPhotoBuilder* builder) override { delete builder; }

    int loadPreviews(KXQtPhotoBuilder* builder, const KXExploreKey& key, const _KXSize& size, __KXDoc*& doc,
                     __KXProgress* progress, int extraPreviewTypes) override
    {
        return builder->loadPreviews(key, size, doc, progress, extraPreviewTypes);
    }

    void setReadSidecar(KXQtPhotoBuilder* builder, bool on) override { builder->setReadSidecar(on); }

    int makeParams(KXQtPhotoBuilder* builder, const KXExploreKey& key, KXPreviewSvcParams*& params) override
    {
        return builder->makeParams(key, params);
    }

    bool isRaw(KXQtPhotoBuilder* builder) override { return builder->isRaw(); }
};

KXCloudPhotoBuilder sBuilders;

// Before any caller can ask, as the library loads: the sync has no other way to make a builder.
const bool sRegistered = (IKXCloudPhotoBuilder::setInstance(&sBuilders), true);

} // namespace
