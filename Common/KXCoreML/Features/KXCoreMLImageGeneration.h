#pragma once

#include "Common/KXCoreML/Features/KXCoreMLImageGenerationParams.h"

#include <vector>

class KXCoreImage;
struct __KXDocRawData;
struct __KXProgress;

/// Generative fill: fills a masked area of a photo (inpainting), or extends a photo onto a larger canvas
/// (outpainting), with generated pixels, by the method that the parameters' generation ID names, and blends the
/// generated pixels back through the mask widened by a radius, so that the rest of the photo keeps its own pixels.
///
/// It holds no data. Every call runs on the caller's thread and blocks in the inference service's and the image
/// engine's synchronous jobs; the one progress object is shared by all of them, and cancelling it ends the call with
/// kKXErrCancelled. While a call runs, the photo's (and a mask of the photo's bounds') origin is moved to (0, 0), so
/// the caller must not share them with another thread until it returns.
class KXCoreMLImageGeneration {
public:
    /// The image-edit problem of the on-device inpainting models.
    static constexpr const char* kInpaintProblem = "image-inpaint";
    /// The problem of the on-device latent-diffusion inpainting models.
    static constexpr const char* kDiffusionInpaintProblem = "latent-diffusion/sd/inpaint";
    static constexpr const char* kImageEncoderModelID = "LatentDiffusionSdImageEncoderV1";
    static constexpr const char* kImageDecoderModelID = "LatentDiffusionSdImageDecoderV2";
    static constexpr const char* kImageResizeModelID = "LatentDiffusionSdImageResizeV1";
    static constexpr const char* kSafetyCheckerModelID = "LatentDiffusionSdSafetyCheckerV1";

    /// Fills the non-zero pixels of `mask` in `image`. Returns 0 when the call ran through; the result's pixels then
    /// hold an image of the photo's bounds and format: the blended photo, or the photo unchanged when the method gave
    /// no image (its status stays in the result). kKXErrBadParam for a progress object without stages or a generation
    /// ID that names no method.
    int createInpaint(const KXCoreMLImageGenerationParams& params, __KXDocRawData* rawData,
                      KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask, bool useGPU, int threads,
                      __KXProgress* progress, KXCoreMLImageGenerationResult& result);

    /// Places `image` at the parameters' canvas offset on a canvas of their canvas size and generates the uncovered
    /// area. On 0 the result's pixels hold a canvas-sized image: the generated canvas blended over the photo on
    /// black, or the photo on black when the method gave no image.
    int createOutpaint(const KXCoreMLImageOutpaintParams& params, __KXDocRawData* rawData,
                       KXSharedPtrC<__KXImage> image, bool useGPU, int threads, __KXProgress* progress,
                       KXCoreMLImageGenerationResult& result);

    /// Every method, greatest generation ID first, with those of exactly `preferred` moved to the front.
    static std::vector<KXCoreMLImageGenerationMethod> methods(KXCoreMLImageGenerationID preferred = {});
    /// An available on-device method exists.
    static bool hasLocalSupport();
    /// Queues the models of the chosen method for loading, and returns at once.
    static void preload(const KXCoreMLImageGenerationParams& params);
    /// The side of the square that a method generates in: 1024 for the remote inference service, else 512.
    static int generationSize(const KXCoreMLImageGenerationParams& params);

    /// The order of method lists: the greater mode first, then the greater variant, both unsigned.
    static bool precedes(KXCoreMLImageGenerationID a, KXCoreMLImageGenerationID b);

    /// `image` cut or padded to `rect`: zeros where the image doesn't reach, the image itself for its own bounds.
    static int createCrop(__KXImage* image, const _KXRect& rect, KXSharedPtrC<__KXImage>& out);
    /// `source` of `image` resampled to a new image of its format whose bounds are `target`.
    static int createScaledCrop(__KXImage* image, const _KXRect& source, const _KXRect& target,
                                KXSharedPtrC<__KXImage>& out);

private:
    friend class KXCoreMLImageGenerationTest;

    int createInpaintRemote(const KXCoreMLImageGenerationParams& params, __KXDocRawData* rawData,
                            KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask, bool useGPU, int threads,
                            __KXProgress* progress, KXCoreMLImageGenerationResult& result);
    int createInpaintStabilityAI(const KXCoreMLImageGenerationParams& params, __KXDocRawData* rawData,
                                 KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask, bool useGPU, int threads,
                                 __KXProgress* progress, KXCoreMLImageGenerationResult& result);
    int createInpaintLocalDiffusion(const KXCoreMLImageGenerationParams& params, __KXDocRawData* rawData,
                                    KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask,
                                    const _KXRect& maskBounds, bool useGPU, int threads, __KXProgress* progress,
                                    KXCoreMLImageGenerationResult& result);
    int createInpaintLocal(const KXCoreMLImageGenerationParams& params, __KXDocRawData* rawData,
                           KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask, const _KXRect& maskBounds,
                           bool useGPU, int threads, __KXProgress* progress, KXCoreMLImageGenerationResult& result);

    int createOutpaintStabilityAI(const KXCoreMLImageOutpaintParams& params, __KXDocRawData* rawData,
                                  KXSharedPtrC<__KXImage> image, const _KXRectF& photoRect, const _KXRectF& canvasRect,
                                  bool useGPU, int threads, __KXProgress* progress,
                                  KXCoreMLImageGenerationResult& result);
    int createOutpaintLocalDiffusion(const KXCoreMLImageGenerationParams& params, __KXDocRawData* rawData,
                                     KXSharedPtrC<__KXImage> canvas, KXSharedPtrC<__KXImage> canvasMask, bool useGPU,
                                     int threads, __KXProgress* progress, KXCoreMLImageGenerationResult& result);
    int createOutpaintLocal(const KXCoreMLImageGenerationParams& params, __KXDocRawData* rawData,
                            KXSharedPtrC<__KXImage> canvas, KXSharedPtrC<__KXImage> canvasMask, bool useGPU,
                            int threads, __KXProgress* progress, KXCoreMLImageGenerationResult& result);

    /// The canvas: the photo at `photoRect` over opaque black within `canvasRect`.
    int createOutpaintBasePixels(KXSharedPtrC<__KXImage> image, const _KXRectF& photoRect, const _KXRectF& canvasRect,
                                 bool useGPU, int threads, __KXProgress* progress, KXSharedPtrC<__KXImage>& out);
    /// One channel: 1 on the canvas outside the photo, 0 inside it.
    int createOutpaintMaskPixels(const _KXRectF& photoRect, const _KXRectF& canvasRect, bool useGPU, int threads,
                                 __KXProgress* progress, KXSharedPtrC<__KXImage>& out);
    /// The whole canvas scaled into the top left of an n-pixel square: `fit` is where it lies, `modelImage` the
    /// canvas with the area to generate mid-grey, `modelMask` that area, hard-edged and reaching 8 pixels into the
    /// photo.
    int createOutpaintLocalInputs(int n, __KXDocRawData* rawData, KXSharedPtrC<__KXImage> canvas,
                                  KXSharedPtrC<__KXImage> canvasMask, bool useGPU, int threads, __KXProgress* progress,
                                  _KXRectF& fit, KXSharedPtrC<__KXImage>& modelImage,
                                  KXSharedPtrC<__KXImage>& modelMask);
    int createOutpaintLocalMask(KXSharedPtrC<__KXImage> canvasMask, _KXRectF fit, _KXRectF square, float scale,
                                KXCoreImage*& out);
    int createOutpaintLocalImage(__KXDocRawData* rawData, KXSharedPtrC<__KXImage> canvas, KXCoreImage* modelMask,
                                 _KXRectF fit, _KXRectF square, float scale, KXCoreImage*& out);

    /// The photo through the invertible RAW decoding, the masked area painted mid-grey, without transparency.
    int createInpaintLocalRenderedMaskedPixels(const KXCoreMLImageGenerationParams& params, __KXDocRawData* rawData,
                                               KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask, bool useGPU,
                                               int threads, __KXProgress* progress, KXSharedPtrC<__KXImage>& out);
    /// `source` of the image resampled into `target` of a `square`-sized image, mid-grey elsewhere.
    static int createInpaintLocalImagePixels(__KXImage* image, const _KXRect& source, const _KXRect& target,
                                             const _KXRect& square, __KXProgress* progress,
                                             KXSharedPtrC<__KXImage>& out);
    /// `source` of the mask resampled into `target` of a `square`-sized mask, 255 elsewhere, binarised at 0.1.
    static int createInpaintLocalMaskPixels(__KXImage* mask, const _KXRect& source, const _KXRect& target,
                                            const _KXRect& square, __KXProgress* progress,
                                            KXSharedPtrC<__KXImage>& out);
    /// Both of the above over the same places.
    static int createInpaintLocalModelInputs(__KXImage* image, __KXImage* mask, const _KXRect& source,
                                             const _KXRect& target, const _KXRect& square, __KXProgress* progress,
                                             KXSharedPtrC<__KXImage>& modelImage, KXSharedPtrC<__KXImage>& modelMask);
    /// The high-resolution fix of a fill: a square of `painted` around the mask (`source`, cut to `bounds`) denoised
    /// again, lightly and whole, by a latent-diffusion pass of `pass`, at more model pixels per photo pixel. Gives the
    /// pass's 2n-pixel square; no safety check.
    int createHighResolutionFixPixels(const KXCoreMLImageGenerationParams& pass, __KXImage* mask, __KXImage* painted,
                                      const _KXRect& bounds, const _KXRect& maskBounds, const _KXRect& square,
                                      bool useGPU, int threads, __KXProgress* progress, _KXRect& source,
                                      KXSharedPtrC<__KXImage>& out);

    /// `image` with the non-zero part of `mask` painted in the marker colour farthest from all of the image's colours,
    /// and that colour's name, which the remote service takes for the mask.
    static int createRemoteInpaintInput(KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask,
                                        KXSharedPtrC<__KXImage>& prepared, QString& colorName);

    /// One latent-diffusion pass over an n-pixel square image and mask, giving a 2n-pixel square.
    int createInpaintLocalDiffusionUnsafePixels(const KXCoreMLImageGenerationParams& params,
                                                KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask,
                                                bool useGPU, int threads, __KXProgress* progress,
                                                KXSharedPtrC<__KXImage>& out);
    /// Whether the safety checker flags a generated image.
    static int checkSafety(__KXImage* image, __KXProgress* progress, int threads, bool& flagged);

    /// `generated` over `image` through `mask` widened by `radius`; the image keeps its own pixels where the widened
    /// mask is 0.
    int createOutputImagePixels(const KXCoreMLImageGenerationParams& params, __KXDocRawData* rawData,
                                KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask, float radius,
                                KXSharedPtrC<__KXImage> generated, bool useGPU, int threads, __KXProgress* progress,
                                KXSharedPtrC<__KXImage>& out);
};
