#include "Host/Sync/HostProxyCreator.h"

#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaDataIO.h"

#include <QTemporaryDir>

namespace {

/// The marks of a single-photo document, as the document library writes them into a file's XMP.
constexpr const char* kSinglePhotoProperty = "SinglePhoto";
constexpr const char* kPhotoSettingsProperty = "PhotoSettings";

/// Files whose own compressed bytes the document reader opens as a single-photo document once their metadata marks
/// them as one. They are sent as they are, so that the document is the photo's own pixels and no larger than the
/// photo; anything else (RAW files, TIFF and layered files) is saved as the document's picture.
bool keepsItsOwnEncoding(KXImageFormatType type)
{
    return type == kKXImageFormatJPEG || type == kKXImageFormatPNG;
}

/// The photo's bytes with the document's metadata and the single-photo marks in place of its own; the scans or
/// image data stay as they are. The metadata describes the file as stored, orientation included.
int markedCopy(const __KXDoc* doc, CFDataRef photo, const __CFData*& data)
{
    const CFDataRef settings = KXDocPhotoSettingsGetData(KXDocGetPhotoSettings(doc));
    const QString encoded = settings ? QString::fromLatin1(settings->toQByteArray().toBase64()) : QString();
    const KXMetaDataPtr metadata = KXMetaDataCopyWithOwnProperties(
        KXDocGetMetaData(doc), {{kSinglePhotoProperty, QStringLiteral("True")}, {kPhotoSettingsProperty, encoded}});
    KX_REQUIRE(metadata, kKXErrFailed);
    QByteArray bytes = photo->toQByteArray();
    KX_TRY(KXMetaDataWriteFile(metadata, bytes));
    data = CFDataCreate({}, bytes.constData(), bytes.size());
    KX_REQUIRE(data, kKXErrFailed);
    return kKXNoError;
}

/// The document's picture saved in the editable document format.
int savedCopy(const __KXDoc* doc, __KXProgress* progress, const __CFData*& data)
{
    // The document is written beside nothing of the user's: into a folder of its own that goes with it.
    QTemporaryDir folder;
    KX_REQUIRE(folder.isValid(), kKXErrCannotOpen);
    const KXQtPath proxy(folder.filePath("proxy.kxphoto"));
    const auto target = KXAdoptC(proxy.createCFUrl());
    KX_TRY(KXImageFormatSaveDoc(doc, target.get(), kKXImageFormatKXPhoto, nullptr, progress));
    CFDataRef bytes = nullptr;
    KX_TRY(KXFileMgrGetFileContentsCopy(target.get(), &bytes));
    data = bytes;
    return kKXNoError;
}

} // namespace

KXCloudConnect::ProxyCreator makeHostProxyCreator()
{
    return [](const KXExploreKey& key, int, __KXProgress* progress, const __CFData*& data) -> int {
        data = nullptr;
        const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
        KX_REQUIRE(catalog, kKXErrNotReady);
        // A cloud photo's path is another machine's: nothing is read at it here.
        KX_REQUIRE(key.origin() != KXExploreKey::kOriginCloudConnect, kKXErrBadParam);
        KXQtPath path;
        KX_TRY(catalog->makePhotoPath(key, 0, path));
        KX_REQUIRE(!path.isEmpty(), kKXErrBadPath);
        const auto source = KXAdoptC(path.createCFUrl());
        __KXDoc* opened = nullptr;
        const int read = KXImageFormatCreateDocFromFile(source.get(), progress, nullptr, &opened);
        const auto doc = KXAdoptC(opened);
        if (read != kKXNoError)
            return read == kKXErrCancelled ? read : KX_LOGGED(read);
        KX_REQUIRE(doc, kKXErrFailed);
        if (KXProgressGetCancel(progress))
            return kKXErrCancelled;
        CFDataRef bytes = nullptr;
        KX_TRY(KXFileMgrGetFileContentsCopy(source.get(), &bytes));
        const auto photo = KXAdoptC(bytes);
        KX_REQUIRE(photo, kKXErrRead);
        if (keepsItsOwnEncoding(KXImageFormatTypeFromData(photo.get())))
            return markedCopy(doc.get(), photo.get(), data);
        return savedCopy(doc.get(), progress, data);
    };
}
