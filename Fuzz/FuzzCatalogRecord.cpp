// Catalog records: the header picks the kind of item, whose reader then walks the tagged fields, down to sidecars,
// keys and the binary JSON inside them. A record that reads must write out and read back.
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBinaryJson.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFile.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonDocument>

namespace {

KXSharedPtrCpp<KXExploreBaseItem> makeItem(ExploreItemType type)
{
    switch (type) {
    case kExploreItemTypeFolder: return KXMakeShared<KXExploreFolder>();
    case kExploreItemTypePhoto: return KXMakeShared<KXExplorePhoto>();
    case kExploreItemTypeAlbum: return KXMakeShared<KXExploreAlbum>();
    case kExploreItemTypeFile: return KXMakeShared<KXExploreFile>();
    case kExploreItemTypeVersion: return KXMakeShared<KXExploreVersion>();
    case kExploreItemTypeVideo: return KXMakeShared<KXExploreVideo>();
    case kExploreItemTypeStack: return KXMakeShared<KXExploreStack>();
    default: return nullptr;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const char* data = reinterpret_cast<const char*>(bytes);
    const QByteArray raw = QByteArray::fromRawData(data, qsizetype(size));
    KXExploreBinaryJson::fromBinary(raw);
    KXExploreKey::fromVariant(QVariant(raw.toBase64()));

    ExploreItemType type = kExploreItemTypeUnknown;
    if (KXExploreBaseItem::checkHeader(data, size, type) != kKXNoError)
        return 0;
    const KXSharedPtrCpp<KXExploreBaseItem> item = makeItem(type);
    if (!item || item->fromByteArray(data, size) != kKXNoError)
        return 0;
    const QByteArray written = item->toByteArray();
    const KXSharedPtrCpp<KXExploreBaseItem> again = makeItem(type);
    if (again->fromByteArray(written.constData(), size_t(written.size())) != kKXNoError)
        std::abort(); // A record that this reader wrote must read back.
    return 0;
}
