/*
 * Turns a list of images, a prompt and a mask colour into a remote job and reads the edited image
 * back from the finished one. `createJob` encodes each image into the blob store under a fresh ID
 * and puts only that ID into the payload. After the job has run and its outputs are in the same
 * store, `updateJob` looks up the first output's ID there and keeps the bytes or the decoded
 * image.
 */
#include "Common/KXCoreML/Remote/KXCoreMLRemoteImageEditFeatureProvider.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageFormat.h"

#include <QJsonArray>
#include <QUuid>

namespace {

int logged(int code, int line)
{
    return KXLogEvent(code, "Common/KXCoreML/KXCoreMLRemoteImageEditFeatureProvider", line);
}
// A macro, so that `__LINE__` is the line of the failure and not one inside `logged`.
#define KX_REMOTE_LOGGED(code) logged((code), __LINE__)

// An empty result marks a format that can't be sent, and `createJob` refuses it.
QString contentTypeOf(KXImageFormatType format)
{
    switch (format) {
    case kKXImageFormatJPEG: return "image/jpeg";
    case kKXImageFormatTIFF: return "image/tiff";
    case kKXImageFormatPNG: return "image/png";
    case kKXImageFormatHEIC: return "image/heic";
    default: return {};
    }
}

} // namespace

void KXCoreMLRemoteImageEditFeatureProvider::addInputImage(__KXImage* image, KXImageFormatType format)
{
    mInputs.emplace_back(KXRetainC(image), format);
}

void KXCoreMLRemoteImageEditFeatureProvider::addInputImage(const KXImagePtr& image, KXImageFormatType format)
{
    mInputs.emplace_back(image, format);
}

KXImagePtr KXCoreMLRemoteImageEditFeatureProvider::inputImageAt(int index)
{
    // An index outside the list yields a null image, as does an entry added as null.
    if (index < 0 || index >= inputImageCount())
        return {};
    return mInputs[size_t(index)].first;
}

int KXCoreMLRemoteImageEditFeatureProvider::createJob(QJsonObject& payload, KXCoreMLRemoteBlobStore& store)
{
    if (mInputs.empty())
        return KX_REMOTE_LOGGED(kKXErrNoObject);
    QJsonArray images;
    for (const auto& [image, format] : mInputs) {
        const QString contentType = contentTypeOf(format);
        if (!image)
            return KX_REMOTE_LOGGED(kKXErrNoObject);
        if (contentType.isEmpty())
            return KX_REMOTE_LOGGED(kKXErrBadParam);
        CFDataPtr data;
        int status = kKXNoError;
        // A quality of 0 is a real setting; only negative values take the plain call below. Other
        // formats ignore the quality.
        if (format == kKXImageFormatJPEG && mJPEGQuality >= 0) {
            const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
            KXImageFormatOptionsSetJpegQuality(options.get(), mJPEGQuality);
            status = KXImageFormatSaveImageToData4(image.get(), nullptr, format, options.get(), data.out());
        } else {
            status = KXImageFormatSaveImageToData(image.get(), format, data.out());
        }
        // A cancel is passed on without a log entry, as it isn't an error.
        if (status != kKXNoError)
            return status == kKXErrCancelled ? status : KX_REMOTE_LOGGED(status);
        if (!data)
            return KX_REMOTE_LOGGED(kKXErrMemory);
        // The encoder may report success and still deliver nothing, so a missing and an empty
        // result are both checked before anything is stored.
        if (data->length() == 0)
            return KX_REMOTE_LOGGED(kKXErrNotFound);
        // The same ID is the key in the store and the "id" in the payload; the job finds the bytes
        // to upload or inline through it.
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
        store.store(name, data->toQByteArray());
        images.append(QJsonObject {{"content_type", contentType}, {"id", name}});
    }
    QJsonObject input {{"images", images}};
    if (!mPrompt.isEmpty())
        input["prompt"] = mPrompt;
    if (!mMaskColor.isEmpty())
        input["mask_color"] = mMaskColor;
    const QJsonObject output {{"images", QJsonArray {QJsonObject {{"content_type", "image/jpeg"}}}}};
    // Assigned last, so a failure leaves the caller's payload untouched, although images encoded
    // before it are already in the store.
    payload = QJsonObject {{"input", input}, {"output", output}};
    return kKXNoError;
}

int KXCoreMLRemoteImageEditFeatureProvider::updateJob(const QJsonObject& record, KXCoreMLRemoteBlobStore& store)
{
    // A record that hasn't succeeded, or names no output image, is no error here: the provider
    // keeps the outputs it had. Callers must look at the image or data rather than rely on the
    // status alone.
    if (record.value("status").toString() != "succeeded")
        return kKXNoError;
    const QJsonArray images = record.value("output").toObject().value("images").toArray();
    if (images.isEmpty() || !images.first().isObject())
        return kKXNoError;
    const QJsonObject first = images.first().toObject();
    const QString name = first.value("id").toString();
    if (name.isEmpty())
        return kKXNoError;
    QByteArray bytes;
    // The output must have been downloaded into the store under this ID beforehand. Empty bytes
    // count as not found.
    if (!store.load(name, bytes) || bytes.isEmpty())
        return KX_REMOTE_LOGGED(kKXErrNotFound);
    if (first.contains("watermarked"))
        mWatermarked = first.value("watermarked").toBool(false);
    // Just one of the two results is set, depending on this flag: the file as received, or the
    // decoded image.
    if (!mDecodeOutputImage) {
        mOutputImageData = CFData::make(bytes);
        return kKXNoError;
    }
    const CFDataPtr wrapped = CFData::wrap(bytes.constData(), bytes.size());
    if (!wrapped)
        return KX_REMOTE_LOGGED(kKXErrMemory);
    const KXImageFormatType format = KXImageFormatTypeFromData(wrapped);
    // Released before decoding, so a failure doesn't leave the image of an earlier job in place.
    mOutputImage.reset();
    const int status = KXImageFormatCreateImageFromData(wrapped, format, mOutputImage.out());
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_REMOTE_LOGGED(status);
}
