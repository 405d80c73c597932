#include "Host/Sync/HostProxyCreator.h"

#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Host/Sync/HostHeifMetadata.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaDataIO.h"

namespace {

/// The marks of a single-photo document, as the document library writes them into a file's XMP.
constexpr const char* kSinglePhotoProperty = "SinglePhoto";
constexpr const char* kPhotoSettingsProperty = "PhotoSettings";

/// Files whose own bytes the document reader opens as a single-photo document once their metadata marks them as one.
/// They are sent as they are, so that the document is the photo's own pixels, at their own depth, and no larger than
/// the photo. A camera's RAW file is a TIFF file too, but its own bytes would open as one of its previews.
bool keepsItsOwnEncoding(KXImageFormatType type, bool raw)
{
    return !raw && (type == kKXImageFormatJPEG || type == kKXImageFormatPNG || type == kKXImageFormatTIFF);
}

/// The document's metadata with the single-photo marks, and its develop settings, in place of its own.
KXMetaDataPtr markedMetadata(const __KXDoc* doc)
{
    const CFDataRef settings = KXDocPhotoSettingsGetData(KXDocGetPhotoSettings(doc));
    const QString encoded = settings ? QString::fromLatin1(settings->toQByteArray().toBase64()) : QString();
    return KXMetaDataCopyWithOwnProperties(
        KXDocGetMetaData(doc), {{kSinglePhotoProperty, QStringLiteral("True")}, {kPhotoSettingsProperty, encoded}});
}

/// The photo's bytes with the document's metadata and the single-photo marks in place of its own; the scans, strips
/// or image data stay as they are. The metadata describes the file as stored, orientation included.
int markedCopy(const __KXDoc* doc, CFDataRef photo, const __CFData*& data)
{
    const KXMetaDataPtr metadata = markedMetadata(doc);
    KX_REQUIRE(metadata, kKXErrFailed);
    QByteArray bytes = photo->toQByteArray();
    KX_TRY(KXMetaDataWriteFile(metadata, bytes));
    data = CFDataCreate({}, bytes.constData(), bytes.size());
    KX_REQUIRE(data, kKXErrFailed);
    return kKXNoError;
}

/// A HEIC photo's bytes with the document's metadata and the single-photo marks as its XMP block, its coded pictures
/// as they are. False where the file is laid out as its blocks can't be edited in.
bool markedHeifCopy(const __KXDoc* doc, CFDataRef photo, const __CFData*& data)
{
    const KXMetaDataPtr metadata = markedMetadata(doc);
    QByteArray exif;
    QByteArray xmp;
    if (!metadata || KXMetaDataEncodeBlocks(metadata, exif, xmp) != kKXNoError)
        return false;
    QByteArray bytes = photo->toQByteArray();
    if (!HostHeifSetXmp(bytes, xmp))
        return false;
    data = CFDataCreate({}, bytes.constData(), bytes.size());
    return data != nullptr;
}

/// The quality of a developed picture's copy: the document library's own default, at which the picture is told from
/// its source only by measuring.
constexpr int kDevelopedQuality = 92;

/// The document's developed picture, upright and at its full size, as a JPEG file with the single-photo marks: what a
/// RAW file develops to, or a photo whose file can't carry the marks (WebP and the other containers), weighs what its
/// pixels need rather than their uncompressed size.
int developedCopy(const __KXDoc* doc, const __CFData*& data)
{
    const __KXImage* picture = KXDocGetCompositeOrFirstLayerImage(doc);
    KX_REQUIRE(picture, kKXErrFailed);
    const KXMetaDataPtr metadata = markedMetadata(doc);
    KX_REQUIRE(metadata, kKXErrFailed);
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetJpegQuality(options.get(), kDevelopedQuality);
    CFDataRef bytes = nullptr;
    KX_TRY(KXImageFormatSaveImageToData4(picture, KXDocGetColorProfile(doc), kKXImageFormatJPEG, options.get(), &bytes,
                                         metadata.get()));
    KX_REQUIRE(bytes, kKXErrFailed);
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
        const KXImageFormatType type = KXImageFormatTypeFromData(photo.get());
        if (type == kKXImageFormatHEIC && markedHeifCopy(doc.get(), photo.get(), data))
            return kKXNoError;
        if (keepsItsOwnEncoding(type, KXImageFormatIsRawFile(source.get()))) {
            // A file whose metadata can't be rewritten in place (a TIFF file laid out as the metadata library can't
            // write) is sent as its developed picture.
            if (const int marked = markedCopy(doc.get(), photo.get(), data); marked == kKXNoError)
                return marked;
        }
        return developedCopy(doc.get(), data);
    };
}
