#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFDictionary.h"

struct __KXColorProfile;
struct __KXProgress;
class KXCoreImage;
class KXCoreMLModel;

/// How a model's images are normalised and fitted to its tensors. A small value that a feature provider embeds; it
/// holds no image, and several conversions may run at once on separate objects.
class KXCoreMLImageProcessor {
public:
    enum ResizeMode : int32_t { Squash = 0, CenterPad = 1, BottomRightPad = 2 };

    virtual ~KXCoreMLImageProcessor() = default;

    /// Reads "image_mean", "image_std" and "resize_mode" of a manifest's "preprocessing"; absent keys change nothing.
    virtual int fromConfig(CFDictionaryRef config);

    const _KXVec4F& imageMean() const { return mImageMean; }
    const _KXVec4F& imageStd() const { return mImageStd; }
    ResizeMode resizeMode() const { return mResizeMode; }
    void setImageMean(const _KXVec4F& mean) { mImageMean = mean; }
    void setImageMean(float a, float b, float c, float d) { mImageMean = {a, b, c, d}; }
    void setImageStd(const _KXVec4F& deviation) { mImageStd = deviation; }
    void setImageStd(float a, float b, float c, float d) { mImageStd = {a, b, c, d}; }
    void setResizeMode(ResizeMode mode) { mResizeMode = mode; }

    /// Fills the whole tensor, of [channels, rows, cols], from a region of the image, fitted by the resize mode.
    int inputDataToTensor(__KXImage* image, _KXRect rect, KXCoreMLTensor tensor, KXBlitMode mode) const;
    /// Writes the tensor into a region of the image, without the padding that the way in added.
    int outputDataFromTensor(KXCoreMLTensor tensor, __KXImage* image, _KXRect rect, KXBlitMode mode) const;

protected:
    _KXVec4F mImageMean {0.48145467f, 0.4578275f, 0.40821072f, 0.0f};
    _KXVec4F mImageStd {0.26862955f, 0.2613026f, 0.2757771f, 1.0f};
    ResizeMode mResizeMode = Squash;
};

/// Adds the size of a model's input, and makes the model-ready copy of a whole image.
class KXCoreMLImagePreprocessor : public KXCoreMLImageProcessor {
public:
    /// Also reads "image_size", while no size is set.
    int fromConfig(CFDictionaryRef config) override;
    /// Reads the "preprocessing" of the model's manifest; 1005 where the model has none.
    int fromModel(KXCoreMLModel* model);

    _KXSize imageSize() const { return mImageSize; }
    void setImageSize(const _KXSize& size) { mImageSize = size; }
    void setImageSize(int64_t size) { mImageSize = {int32_t(size), int32_t(size)}; }

    /// The image resized to `size` by the resize mode, padding included, in sRGB. Padding needs a square target.
    int createPreprocessdPixels(__KXImage* image, __KXColorProfile* profile, _KXSize size, __KXProgress* progress,
                                __KXImage** pixels) const;
    /// Also returns the source rectangle and where it lies in the result.
    int createPreprocessdPixels(__KXImage* image, __KXColorProfile* profile, _KXSize size, __KXProgress* progress,
                                __KXImage** pixels, _KXRect& sourceRect, _KXRect& destinationRect) const;
    /// Renders the image first.
    int createPreprocessdPixels(KXCoreImage* image, __KXColorProfile* profile, _KXSize size, __KXProgress* progress,
                                __KXImage** pixels) const;
    int createPreprocessdPixels(KXCoreImage* image, __KXColorProfile* profile, _KXSize size, __KXProgress* progress,
                                __KXImage** pixels, _KXRect& sourceRect, _KXRect& destinationRect) const;
    /// The image made ready at the size of the tensor's last two axes, copied into the tensor's first element with the
    /// mean and deviation; 1005 for a tensor of fewer than two axes.
    int copyIntoTensor(__KXImage* image, __KXColorProfile* profile, KXCoreMLTensor& tensor) const;

private:
    _KXSize mImageSize {0, 0};
};
