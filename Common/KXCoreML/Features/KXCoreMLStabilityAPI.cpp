/*
 * Sends a photo to the Stability AI web service to erase a masked area or to extend the picture,
 * and turns the reply into an image. Both requests first choose a scale within the service's
 * limits, encode the scaled pixels, and post them as a multipart form through one shared send
 * step. The reply step then sorts the outcome into a status on the result object. Local failures
 * such as encoding come back as the return code, while transport and HTTP failures are found only
 * in that status.
 */
#include "Common/KXCoreML/Features/KXCoreMLStabilityAPI.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2Invertible.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpPart.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXImageFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

/// The service takes at most nine million pixels, and an extension of at most 2000 pixels a side.
constexpr double kMaxPixels = 9'000'000.0;
constexpr double kMaxExtension = 2000.0;

const QString kConfigBundle = QStringLiteral("image_generation");
const QString kBaseURLKey = QStringLiteral("stability_base_url");
const QString kDefaultBaseURL = QStringLiteral("https://api.stability.ai");

// Only a part given a filename carries one, which sets the image and mask files apart from plain
// form values.
KXSharedPtrCpp<KXHttpPart> part(const QString& name, const QByteArray& body, const QString& filename = {})
{
    auto made = KXMakeShared<KXHttpPart>();
    made->setName(name);
    made->setBody(body);
    if (!filename.isEmpty())
        made->setFilename(filename);
    return made;
}

/// `image` resampled into its scaled bounds, on an image of `target` that is 0 elsewhere.
int scaledInto(__KXImage* image, float scale, _KXRect target, __KXProgress* progress, KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    // Rounding can push the scaled bounds past the target, so they are cut to it before anything
    // is drawn.
    const _KXRect destination = KXRectIntersect(KXRectScaleD(KXImageGetBounds(image), scale), target);
    KXImageCreateParams create;
    // Depth, planes and colour space follow the source; just the bounds change. The fill is needed
    // because the drawing may not cover the whole target.
    KX_TRY(KXImageGetCreateParams(image, &create));
    create.bounds = target;
    KXSharedPtrC<__KXImage> scaled;
    KX_TRY(KXImageCreateWithParams3(create, scaled.out()));
    KX_TRY(KXImageFill(scaled, 0));
    KX_TRY(KXImageBlit2(image, KXImageGetBounds(image), scaled, destination, kKXBlitModeBilinear, progress));
    out = std::move(scaled);
    return kKXNoError;
}

} // namespace

KXCoreMLStabilityAPI::KXCoreMLStabilityAPI(const QString& apiKey)
    : mAPIKey(apiKey)
{
}

// Reads the setting on every call. A missing configuration, a failed read or blank text selects
// the default, but an unacceptable address yields an empty URL instead of the default.
QUrl KXCoreMLStabilityAPI::baseURL()
{
    QString text;
    KXConfig* config = KXConfig::sharedInstance();
    if (!config || config->valueString(kConfigBundle, kBaseURLKey, text) != kKXNoError || text.trimmed().isEmpty())
        text = kDefaultBaseURL;
    // Strict parsing rejects a malformed address, where the tolerant mode would try to repair it.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // The key travels only encrypted: an address of any other kind gets no request.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
        return {};
    return url;
}

// Scales, develops raw data if there is any, and encodes as JPEG. Scaling comes first, so the raw
// decode has only the reduced pixels to work on. The output is set at the very end and stays null
// after a failure.
int KXCoreMLStabilityAPI::createEraseImageData(__KXDocRawData* rawData, KXSharedPtrC<__KXImage> image, float scale,
                                               _KXRect target, bool useGPU, int threads, __KXProgress* progress,
                                               CFDataPtr& data)
{
    data.reset();
    KXSharedPtrC<__KXImage> pixels;
    KX_TRY(scaledInto(image, scale, target, progress, pixels));
    // Without raw data the pixels are taken as already developed and go straight to encoding.
    if (rawData) {
        const auto decode = KXMakeShared<KXCoreFilterRAWDecodeStage2Invertible>();
        decode->setRawDataRef(rawData);
        decode->setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        const KXSharedPtrCpp<KXCoreImage> decoded = decode->outputImage();
        const auto job = KXMakeShared<KXCorePixelJob>();
        job->setUseGPU(useGPU, false);
        job->setImage(decoded);
        job->setDrawR(decoded->extent());
        job->setPixelOriginToZero(false);
        job->setThreads(threads);
        job->setProgress(progress);
        KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
        // Retained here because the job that holds the pixels ends with this block.
        pixels = KXRetainC(job->pixels());
    }
    KXSharedPtrC<__KXImage> opaque;
    // JPEG stores no transparency, and the encoder is given 8-bit samples, so both conversions
    // come before saving.
    KX_TRY(KXImageCreateCopyRemoveTransparency(pixels, opaque.out()));
    KXSharedPtrC<__KXImage> bytes8;
    KX_TRY(KXImageConvertToDepth(opaque, 8, bytes8.out()));
    CFDataPtr encoded;
    KX_TRY(KXImageFormatSaveImageToData(bytes8, kKXImageFormatJPEG, encoded.out()));
    data = std::move(encoded);
    return kKXNoError;
}

// Uses the same scale and target as the image, so that each mask pixel lies on its image pixel.
// PNG is lossless and keeps the mask's edges free of the artefacts JPEG would add.
int KXCoreMLStabilityAPI::createEraseMaskData(KXSharedPtrC<__KXImage> mask, float scale, _KXRect target, bool, int,
                                              __KXProgress*, CFDataPtr& data)
{
    data.reset();
    KXSharedPtrC<__KXImage> pixels;
    KX_TRY(scaledInto(mask, scale, target, nullptr, pixels));
    KXSharedPtrC<__KXImage> bytes8;
    KX_TRY(KXImageConvertToDepth(pixels, 8, bytes8.out()));
    CFDataPtr encoded;
    KX_TRY(KXImageFormatSaveImageToData(bytes8, kKXImageFormatPNG, encoded.out()));
    data = std::move(encoded);
    return kKXNoError;
}

// Success here means that the request was made, not that it was answered well. A transport error
// stays in the http object for createFromReply() to pick up.
int KXCoreMLStabilityAPI::send(KXHttp& http, const char* path, __KXProgress* progress)
{
    const QUrl base = baseURL();
    // Stops before the key is placed in a header if the configured address was turned down.
    KX_REQUIRE(base.isValid() && !base.isEmpty(), kKXErrBadParam);
    QUrl url = base;
    // Replaces the entire path, so a path in the configured address is not kept.
    url.setPath(QString::fromLatin1(path));
    http.setUrl(url);
    http.setHeader(QStringLiteral("authorization"), QStringLiteral("Bearer %1").arg(mAPIKey));
    http.setHeader(QStringLiteral("Expect"), QString());
    http.setHeader(QStringLiteral("accept"), QStringLiteral("image/*"));
    http.setProgress(progress);
    // The whole upload is one stage of one step. An error status from the progress object ends the
    // call here, before anything is posted.
    KX_TRY(KXProgressDoProgressBeginNextStage(progress, QString::fromLatin1(kGeneratorName), 1));
    http.postMultipart();
    KX_TRY(KXProgressDoProgressUpdateStage(progress, 1));
    KX_TRY(KXProgressDoProgressEndStage(progress));
    return kKXNoError;
}

int KXCoreMLStabilityAPI::createErased(__KXDocRawData* rawData, KXSharedPtrC<__KXImage> image,
                                       KXSharedPtrC<__KXImage> mask, bool useGPU, int threads, __KXProgress* progress,
                                       KXCoreMLImageGenerationResult& result)
{
    const _KXRect bounds = KXImageGetBounds(image);
    // The root turns a ratio of areas into a ratio of sides. 6000 × 4000 is 24 million pixels, so
    // the scale is sqrt(9 / 24), about 0.612, and the result about 3674 × 2449. Smaller photos
    // keep a scale of 1.
    const float scale = float(std::min(1.0, std::sqrt(kMaxPixels / (double(bounds.width) * double(bounds.height)))));
    const _KXRect target = KXRectScaleD(bounds, scale);
    result.clear();
    CFDataPtr imageData;
    CFDataPtr maskData;
    KX_TRY(createEraseImageData(rawData, image, scale, target, useGPU, threads, progress, imageData));
    KX_TRY(createEraseMaskData(mask, scale, target, useGPU, threads, progress, maskData));
    KXHttp http;
    http.addPart(part(QStringLiteral("image"), imageData->toQByteArray(), QStringLiteral("image.jpeg")).get());
    http.addPart(part(QStringLiteral("mask"), maskData->toQByteArray(), QStringLiteral("mask.png")).get());
    http.addPart(part(QStringLiteral("output_format"), "jpeg").get());
    KX_TRY(send(http, kErasePath, progress));
    return createFromReply(http, image, result);
}

// Differs from erasing in that no mask is sent: the new area is described by its margins in
// pixels, measured at the reduced scale.
int KXCoreMLStabilityAPI::createOutpaint(__KXDocRawData* rawData, KXSharedPtrC<__KXImage> image, _KXRectF imageRect,
                                         _KXRectF canvasRect, bool useGPU, int threads, __KXProgress* progress,
                                         KXCoreMLImageGenerationResult& result)
{
    const float left = imageRect.x - canvasRect.x;
    const float right = canvasRect.right() - imageRect.right();
    const float top = imageRect.y - canvasRect.y;
    const float bottom = canvasRect.bottom() - imageRect.bottom();
    const double largest = std::ceil(std::max({left, right, top, bottom}));
    const double area = std::ceil(imageRect.height) * std::ceil(imageRect.width);
    // The tightest limit wins. A largest margin of 4000 allows 0.5 and an image of 5000 × 4000
    // allows about 0.67, so 0.5 is used. With no margin at all the first quotient is infinite and
    // drops out of the minimum.
    const double scale = std::min({kMaxExtension / largest, std::sqrt(kMaxPixels / area), 1.0});
    // Both rectangles are rounded to whole pixels before the margins are taken, so image and
    // margins add up exactly to the rounded canvas.
    const _KXRect placed = KXRectFToKXRectISQ(KXRectFScale(imageRect, float(scale)));
    const _KXRect canvas = KXRectFToKXRectISQ(KXRectFScale(canvasRect, float(scale)));
    result.clear();
    CFDataPtr imageData;
    KX_TRY(createEraseImageData(rawData, image, float(scale), {0, 0, placed.width, placed.height}, useGPU, threads,
                                progress, imageData));
    KXHttp http;
    http.addPart(part(QStringLiteral("image"), imageData->toQByteArray(), QStringLiteral("image.jpeg")).get());
    const std::pair<const char*, int> margins[] {
        {"left", placed.x - canvas.x},
        {"right", canvas.right() - placed.right()},
        {"up", placed.y - canvas.y},
        {"down", canvas.bottom() - placed.bottom()},
    };
    // A side that does not grow is left out of the form rather than sent as 0.
    for (const auto& [name, margin] : margins)
        if (margin > 0)
            http.addPart(part(QString::fromLatin1(name), QByteArray::number(margin)).get());
    http.addPart(part(QStringLiteral("output_format"), "jpeg").get());
    KX_TRY(send(http, kOutpaintPath, progress));
    return createFromReply(http, image, result);
}

// Returns kKXNoError for failed requests too, so callers must look at the result's status to learn
// whether there are pixels. The image serves only as the model for depth and transparency.
int KXCoreMLStabilityAPI::createFromReply(KXHttp& http, KXSharedPtrC<__KXImage> image,
                                          KXCoreMLImageGenerationResult& result)
{
    result.clear();
    result.setGeneratorName(QString::fromLatin1(kGeneratorName));
    const QByteArray body = http.readAllBytes();
    const QString type = http.replyContentType();
    if (http.error() != kKXNoError) {
        result.setStatus(KXCoreMLImageGenerationResult::kTransportFailed);
        return kKXNoError;
    }
    const int code = http.httpResultCode();
    if (code != kKXHttpOK) {
        switch (code) {
        case kKXHttpForbidden: result.setStatus(KXCoreMLImageGenerationResult::kRefused); break;
        case kKXHttpUnauthorized: result.setStatus(KXCoreMLImageGenerationResult::kUnauthorized); break;
        case 402: result.setStatus(KXCoreMLImageGenerationResult::kPaymentRequired); break;
        // Other codes are added to a base value, so the original HTTP code can be recovered from
        // the status.
        default: result.setStatus(int(KXCoreMLImageGenerationResult::kHTTPStatusBase) + code);
        }
        if (type == QLatin1String("application/json")) {
            KXLog("Stability AI: error=%d %s", code, body.constData());
            const QJsonDocument document = QJsonDocument::fromJson(body);
            if (document.isObject()) {
                const QJsonObject object = document.object();
                // The name fills both title and message, so there is a message even if no error
                // list follows.
                if (object.value("name").isString()) {
                    result.setStatusTitle(object.value("name").toString());
                    result.setStatusMessage(object.value("name").toString());
                }
                // A list of errors replaces that message with one line per text entry; entries of
                // other types are passed over.
                if (object.value("errors").isArray()) {
                    QString message;
                    for (const QJsonValue& error : object.value("errors").toArray())
                        if (error.isString())
                            message += error.toString() + QLatin1Char('\n');
                    result.setStatusMessage(message);
                }
            }
        }
        return kKXNoError;
    }
    // Set in advance, so an unknown content type or a failed decode needs no status of its own.
    // Only a decoded image changes it to success.
    result.setStatus(KXCoreMLImageGenerationResult::kNoImageInReply);
    KXImageFormatType format {};
    if (type == QLatin1String("image/jpeg") || type == QLatin1String("image/jpg"))
        format = kKXImageFormatJPEG;
    else if (type == QLatin1String("image/png"))
        format = kKXImageFormatPNG;
    else
        return kKXNoError;
    KXSharedPtrC<__KXImage> decoded;
    // A decoding error is logged but not returned, since the status already describes it to the
    // caller.
    if (KX_LOGGED(createImageFromReplyData(image, __CFData::make(body).get(), format, decoded)) == kKXNoError
        && decoded) {
        result.setStatus(KXCoreMLImageGenerationResult::kSuccess);
        result.setPixels(decoded);
    }
    return kKXNoError;
}

// Gives the reply the depth and transparency of the image that was sent. The size stays as the
// service returned it, so a reduced request gives a reduced image.
int KXCoreMLStabilityAPI::createImageFromReplyData(KXSharedPtrC<__KXImage> image, CFDataRef data,
                                                   KXImageFormatType format, KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    KXSharedPtrC<__KXImage> decoded;
    KX_TRY(KXImageFormatCreateImageFromData(data, format, decoded.out()));
    const int depth = KXImageGetDepth(image);
    KXSharedPtrC<__KXImage> converted;
    // The two branches make the outcome independent of the reply's format: transparency is present
    // if the original has it, and is removed otherwise, even if a PNG reply brings its own.
    if (KXImageGetTransparency(image)) {
        KX_TRY(KXImageConvertToDepthWithTransparency(decoded, depth, converted.out()));
    } else {
        KXSharedPtrC<__KXImage> deep;
        KX_TRY(KXImageConvertToDepth(decoded, depth, deep.out()));
        KX_TRY(KXImageCreateCopyRemoveTransparency(deep, converted.out()));
    }
    out = std::move(converted);
    return kKXNoError;
}
