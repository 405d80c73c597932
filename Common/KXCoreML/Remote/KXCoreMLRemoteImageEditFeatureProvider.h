#pragma once

#include "Common/KXCoreML/Features/KXCoreMLRemoteFeatureProvider.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageFormatTypes.h"
#include "Platform/Foundation/CFData.h"

#include <QString>

#include <utility>
#include <vector>

/// The provider of remote image-edit jobs: it sends its input images as image files with a prompt and a mask colour,
/// and keeps the first output image, decoded or as the file the service sent.
class KXCoreMLRemoteImageEditFeatureProvider final : public KXCoreMLRemoteFeatureProvider {
public:
    KXCoreMLRemoteImageEditFeatureProvider() = default;
    ~KXCoreMLRemoteImageEditFeatureProvider() override = default;

    /// Sent as JPEG unless another format is given. A null image makes `createJob` fail.
    void addInputImage(__KXImage* image, KXImageFormatType format = kKXImageFormatJPEG);
    void addInputImage(const KXImagePtr& image, KXImageFormatType format = kKXImageFormatJPEG);
    void clearSourceImages() { mInputs.clear(); }
    int inputImageCount() const { return int(mInputs.size()); }
    KXImagePtr inputImageAt(int index);

    QString prompt() const { return mPrompt; }
    void setPrompt(const QString& prompt) { mPrompt = prompt; }
    QString maskColor() const { return mMaskColor; }
    void setMaskColor(const QString& color) { mMaskColor = color; }
    /// Below 0 the encoder's default.
    int jpegQuality() const { return mJPEGQuality; }
    void setJPEGQuality(int quality) { mJPEGQuality = quality; }
    bool decodeOutputImage() const { return mDecodeOutputImage; }
    void setDecodeOutputImage(bool decode) { mDecodeOutputImage = decode; }

    KXImagePtr outputImage() { return mOutputImage; }
    CFDataPtr outputImageData() { return mOutputImageData; }
    bool watermarked() const { return mWatermarked; }

    int createJob(QJsonObject& payload, KXCoreMLRemoteBlobStore& store) override;
    int updateJob(const QJsonObject& record, KXCoreMLRemoteBlobStore& store) override;

private:
    std::vector<std::pair<KXImagePtr, KXImageFormatType>> mInputs;
    bool mDecodeOutputImage = false;
    KXImagePtr mOutputImage;
    CFDataPtr mOutputImageData;
    QString mPrompt;
    QString mMaskColor;
    int mJPEGQuality = -1;
    bool mWatermarked = false;
};
