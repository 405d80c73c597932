#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXServices/ImageCache/IKXOpenDocumentPhotos.h"

// The editing model's answer to the photo settings cache below it about the photos of an open document.

namespace {

class KXOpenDocumentPhotos final : public IKXOpenDocumentPhotos {
public:
    std::set<QString> photoIDs(KXCoreStackDocCtrlr* document) override
    {
        std::set<QString> photoIDs;
        if (!document)
            return photoIDs;
        const QString own = document->modelID();
        if (!own.isEmpty())
            photoIDs.insert(own);
        for (int index = 0; index < document->numLayers(); ++index) {
            if (KXCoreStackLayer* layer = document->layerAtIndex(index); layer && !layer->modelID().isEmpty())
                photoIDs.insert(layer->modelID());
        }
        return photoIDs;
    }
};

KXOpenDocumentPhotos sPhotos;

// Before any caller can ask, as the library loads: the cache has no other way to look into a document.
const bool sRegistered = (IKXOpenDocumentPhotos::setInstance(&sPhotos), true);

} // namespace
