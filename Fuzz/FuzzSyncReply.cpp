// The sync server's replies, as the REST client decodes them: settings records, preset categories, keys, change
// hints, orders, rendition tables, assets and clients, each from the JSON of a reply. The input is one JSON document,
// whose value is given to each decoder that takes its kind.
#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size)));
    if (document.isObject()) {
        const QJsonObject object = document.object();
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        KXCloudConnectService::settingsRecordFromJson(object, record);
        KXCloudConnectService::wireKeyFromJson(object);
        std::map<int, KXCloudConnectPreviewData> previews;
        KXCloudConnectService::previewDataMapFromJson(object, previews);
        KXCloudConnectService::redacted(object);
        const KXSharedPtrCpp<KXCloudConnectAsset> asset = KXMakeShared<KXCloudConnectAsset>();
        if (asset->fromJson(object) == kKXNoError)
            asset->toJson();
        _KXCloudConnectClientData client;
        client.fromJson(object);
        KXCloudConnectPreviewData preview;
        preview.fromJson(object);
    } else if (document.isArray()) {
        const QJsonArray array = document.array();
        std::vector<KXSharedPtrCpp<KXNDPresetCategory>> categories;
        if (KXCloudConnectService::presetCategoriesFromJson(array, categories) == kKXNoError) {
            for (const auto& category : categories) {
                QJsonObject written;
                KXCloudConnectService::presetCategoryToJson(*category, written);
            }
        }
        std::vector<KXExploreServiceChangeHint> hints;
        KXCloudConnectService::changeHintsFromJson(array, hints);
        QMap<KXExploreKey, int> order;
        KXCloudConnectService::orderMapFromJson(array, order);
        KXCloudConnectService::redacted(array);
    }
    return 0;
}
