#pragma once

#include "Common/KXCoreML/Features/KXCoreMLImageGenerationParams.h"
#include "Platform/Document/KXImageFormatTypes.h"
#include "Platform/Foundation/CFData.h"

#include <QString>
#include <QUrl>

class KXHttp;
struct __KXDocRawData;
struct __KXProgress;

/// The client of the outside image-edit service's erase and outpaint operations, with the user's own key. It shrinks
/// the photo to the service's limits, sends one multipart request and turns the reply into a generation result.
///
/// The key is sent only in the authorization header of requests to the service's own address, which is the setting
/// "stability_base_url" of "image_generation" and must be https; it is neither logged nor stored. Each call builds its
/// own request and blocks the calling thread until the service answered.
class KXCoreMLStabilityAPI {
public:
    static constexpr const char* kGeneratorName = "Stability AI";
    static constexpr const char* kErasePath = "/v2beta/stable-image/edit/erase";
    static constexpr const char* kOutpaintPath = "/v2beta/stable-image/edit/outpaint";

    explicit KXCoreMLStabilityAPI(const QString& apiKey);
    KXCoreMLStabilityAPI(const KXCoreMLStabilityAPI&) = default;
    KXCoreMLStabilityAPI(KXCoreMLStabilityAPI&&) noexcept = default;
    KXCoreMLStabilityAPI& operator=(const KXCoreMLStabilityAPI&) = default;
    KXCoreMLStabilityAPI& operator=(KXCoreMLStabilityAPI&&) noexcept = default;
    ~KXCoreMLStabilityAPI() = default;

    /// The service's address from the settings; empty when it isn't https.
    static QUrl baseURL();

    /// Fills the non-zero part of `mask`. 0 once a reply was processed, whatever it said: the result tells. An error
    /// only when no request was sent: preparing the data failed, the address isn't https, or a cancel.
    int createErased(__KXDocRawData* rawData, KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask, bool useGPU,
                     int threads, __KXProgress* progress, KXCoreMLImageGenerationResult& result);
    /// Extends the photo, which lies at `imageRect` on the canvas `canvasRect`.
    int createOutpaint(__KXDocRawData* rawData, KXSharedPtrC<__KXImage> image, _KXRectF imageRect, _KXRectF canvasRect,
                       bool useGPU, int threads, __KXProgress* progress, KXCoreMLImageGenerationResult& result);

    /// The photo scaled into `target`, through the invertible RAW decoding when there is RAW data, as 8-bit JPEG.
    int createEraseImageData(__KXDocRawData* rawData, KXSharedPtrC<__KXImage> image, float scale, _KXRect target,
                             bool useGPU, int threads, __KXProgress* progress, CFDataPtr& data);
    /// The mask scaled into `target`, as 8-bit PNG.
    int createEraseMaskData(KXSharedPtrC<__KXImage> mask, float scale, _KXRect target, bool useGPU, int threads,
                            __KXProgress* progress, CFDataPtr& data);
    /// Always 0; the reply's outcome is in `result`.
    static int createFromReply(KXHttp& http, KXSharedPtrC<__KXImage> image, KXCoreMLImageGenerationResult& result);
    /// The reply's image at the photo's depth, with a transparency plane when the photo has one.
    static int createImageFromReplyData(KXSharedPtrC<__KXImage> image, CFDataRef data, KXImageFormatType format,
                                        KXSharedPtrC<__KXImage>& out);

private:
    /// Sends the prepared request to `path` of the service, within a progress stage.
    int send(KXHttp& http, const char* path, __KXProgress* progress);

    QString mAPIKey;
};
