/*
 * Tests both directions of the remote image edit provider without a network, with a blob store in
 * place of the service. For a request, createJob() encodes the input images into the store and
 * describes them in the JSON payload by id. For an answer, updateJob() takes a status record and
 * fetches the output it names from the store. The store's ids thus link the JSON to the image
 * bytes in both directions.
 */
#include "Common/KXCoreML/Remote/KXCoreMLRemoteImageEditFeatureProvider.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonArray>

namespace {

// Uses EXPECT_OK because a fatal assertion can't be used in a function that returns a value.
KXImagePtr makeImage(int width, int height)
{
    KXImagePtr image;
    EXPECT_OK(KXImageCreateWithParams2({0, 0, width, height}, 8, 3, kKXColorSpaceTypeRGB, 0, kKXImageDataSourceMemory,
                                       image.out()));
    return image;
}

TEST(ImageEditProvider, SendsEachInputAsAnImageFileAndAsksForOneJPEG)
{
    KXCoreMLRemoteImageEditFeatureProvider provider;
    KXCoreMLRemoteBlobStore store;
    QJsonObject payload {{"kept", true}};
    // Without an input image there is nothing to edit, so no job is made.
    EXPECT_EQ(provider.createJob(payload, store), kKXErrNoObject);

    provider.addInputImage(makeImage(16, 8), kKXImageFormatPNG);
    // No format is given here; the second entry below shows that this means JPEG.
    provider.addInputImage(makeImage(4, 4));
    provider.setJPEGQuality(90);
    provider.setPrompt("a red door");
    ASSERT_OK(provider.createJob(payload, store));
    // createJob() replaces what the payload held instead of adding to it.
    EXPECT_FALSE(payload.contains("kept"));
    const QJsonObject input = payload["input"].toObject();
    EXPECT_EQ(input["prompt"].toString(), "a red door");
    EXPECT_FALSE(input.contains("mask_color"));
    const QJsonArray images = input["images"].toArray();
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0]["content_type"].toString(), "image/png");
    EXPECT_EQ(images[1]["content_type"].toString(), "image/jpeg");
    QByteArray png;
    // The id in the payload is the key in the store. The first bytes are checked too, since the
    // content type is just a label: a PNG file starts with 0x89 "PNG", a JPEG file with 0xFF 0xD8.
    ASSERT_TRUE(store.load(images[0]["id"].toString(), png));
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    QByteArray jpeg;
    ASSERT_TRUE(store.load(images[1]["id"].toString(), jpeg));
    EXPECT_TRUE(jpeg.startsWith("\xff\xd8"));
    EXPECT_EQ(payload["output"].toObject()["images"].toArray(),
              QJsonArray({QJsonObject {{"content_type", "image/jpeg"}}}));

    // One input in a format that can't be sent fails the whole job, though the two before it are
    // fine.
    provider.addInputImage(makeImage(2, 2), kKXImageFormatWebP);
    EXPECT_EQ(provider.createJob(payload, store), kKXErrBadParam);
    // Without this the WebP image would stay in the list and fail the next call as well.
    provider.clearSourceImages();
    // A null image counts as no input: the error is the same as for an empty list.
    provider.addInputImage(KXImagePtr());
    EXPECT_EQ(provider.createJob(payload, store), kKXErrNoObject);
    EXPECT_EQ(provider.inputImageAt(1), nullptr);
}

TEST(ImageEditProvider, KeepsTheFirstOutputDecodedOrAsSent)
{
    CFDataPtr file;
    ASSERT_OK(KXImageFormatSaveImageToData(makeImage(12, 5).get(), kKXImageFormatPNG, file.out()));
    KXCoreMLRemoteBlobStore store;
    store.store("out", file->toQByteArray());
    // The store has no blob called "ignored", so the updates below succeed only if the second
    // image is never fetched.
    const QJsonObject record {
        {"status", "succeeded"},
        {"output", QJsonObject {{"images", QJsonArray {QJsonObject {{"id", "out"}, {"watermarked", true}},
                                                       QJsonObject {{"id", "ignored"}}}}}}};

    // Unless decoding is asked for, the bytes are kept exactly as they arrived and there is no
    // picture.
    KXCoreMLRemoteImageEditFeatureProvider encoded;
    ASSERT_OK(encoded.updateJob(record, store));
    ASSERT_TRUE(encoded.outputImageData());
    EXPECT_EQ(encoded.outputImageData()->toQByteArray(), file->toQByteArray());
    EXPECT_EQ(encoded.outputImage(), nullptr);
    EXPECT_TRUE(encoded.watermarked());

    KXCoreMLRemoteImageEditFeatureProvider decoded;
    // Has to be set before updateJob(), which is where the output is decoded.
    decoded.setDecodeOutputImage(true);
    ASSERT_OK(decoded.updateJob(record, store));
    ASSERT_TRUE(decoded.outputImage());
    // Width and height differ, so a swap of the two would show.
    EXPECT_EQ(KXImageGetWidth(decoded.outputImage().get()), 12);
    EXPECT_EQ(KXImageGetHeight(decoded.outputImage().get()), 5);

    // An unfinished record changes nothing; a named output that never arrived is an error.
    QJsonObject unfinished = record;
    unfinished["status"] = "processing";
    KXCoreMLRemoteImageEditFeatureProvider untouched;
    EXPECT_OK(untouched.updateJob(unfinished, store));
    EXPECT_FALSE(untouched.watermarked());
    // The same record as before, now with a store that lacks "out".
    KXCoreMLRemoteBlobStore empty;
    EXPECT_EQ(untouched.updateJob(record, empty), kKXErrNotFound);
}

} // namespace
