/*
 * Exercises documents held in memory: the order of layers and their masks, the choice of a
 * preview, scaled proxies, and the counted lens correction data. Each test builds its own objects
 * from synthetic pictures or plain values and opens no file.
 */
#include "Tests/Platform/Document/DocumentTestSupport.h"

TEST(Doc, LayersStackInOrderAndFindTheirMasks)
{
    const KXDocPtr doc
        = KXDocCreateWithParams({0, 0, 40, 30}, kKXColorSpaceTypeRGB, 16, 4, kKXDensityUnitsPerInch, 300, 300);
    ASSERT_TRUE(doc);
    __KXLayer* bottom = KXDocAddLayerParams(doc, CFSTR("bottom"), {0, 0, 40, 30}, false);
    __KXLayer* top = KXDocAddLayerParams(doc, CFSTR("top"), {0, 0, 40, 30}, true);
    // The last argument is the index to insert at. The two calls before leave it out and add on
    // top, so this layer, added last, ends up between them.
    __KXLayer* middle = KXDocAddLayerParams(doc, CFSTR("middle"), {0, 0, 40, 30}, true, 1);
    ASSERT_TRUE(bottom && middle && top);
    EXPECT_EQ(KXDocGetLayerCount(doc), 3);
    EXPECT_EQ(KXDocGetLayerAtIndex(doc, 0), bottom);
    EXPECT_EQ(KXDocGetLayerAtIndex(doc, 1), middle);
    EXPECT_EQ(KXDocGetLayerAtIndex(doc, 2), top);
    EXPECT_EQ(KXDocGetLayerAtIndex(doc, 3), nullptr);
    EXPECT_EQ(top->depth, 16);

    EXPECT_EQ(KXLayerGetLayerMask(top), nullptr);
    const KXMaskPtr mask = KXMaskCreate({0, 0, 40, 30}, 8);
    KXLayerAddMask(top, mask);
    // The layer gives back the very mask it was handed, not a copy.
    EXPECT_EQ(KXLayerGetLayerMask(top), mask.get());
    // A mask without width can't be made, and the result is null.
    EXPECT_FALSE(KXMaskCreate({0, 0, 0, 30}, 8));

    // A layer takes the size and format of its image, and keeps its place.
    const KXImagePtr image = makeTestPicture({0, 0, 20, 10}, {.depth = 8, .planes = 3});
    top->bounds.x = 5;
    KXLayerSetImage(top, image);
    // The 5 was set on the layer beforehand and survives; only the width and height come from the
    // image.
    EXPECT_EQ(KXLayerGetBounds(top), (_KXRect {5, 0, 20, 10}));
    EXPECT_FALSE(top->hasTransparency);
    // No composite was set, and only the top layer was given an image, so that one is found
    // although it lies at index 2.
    EXPECT_EQ(KXDocGetCompositeOrFirstLayerImage(doc), image.get());
}

TEST(Doc, TheBestPreviewIsThePixelsOrElseTheLargestPreview)
{
    const KXDocPtr doc = KXDocCreate();
    EXPECT_EQ(KXDocGetBestPreview(doc), nullptr);
    const KXImagePtr small = makeTestPicture({0, 0, 16, 12}, {.depth = 8, .planes = 3});
    const KXImagePtr large = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 3});
    KXDocSetThumbnail(doc, small);
    KXDocSetIntermediatePreview(doc, large);
    EXPECT_EQ(KXDocGetBestPreview(doc), large.get());
    // The composite is only 16 by 12, yet it wins over the preview of 64 by 48: real pixels come
    // before any preview, whatever their size.
    KXDocSetCompositeImage(doc, small);
    EXPECT_EQ(KXDocGetBestPreview(doc), small.get());
}

TEST(Doc, AProxyIsScaledAndRemembersTheFullSize)
{
    const KXImagePtr image = makeTestPicture({0, 0, 200, 100}, {.depth = 16, .planes = 3});
    const KXDocPtr doc = KXDocCreateWithImage(image, nullptr);
    const KXMaskPtr mask = KXMaskCreate({0, 0, 200, 100}, 8);
    KXLayerAddMask(KXDocGetLayerAtIndex(doc, 0), mask);
    KXMetaDataSetTitle(KXDocGetMetaData(doc), CFSTR("original"));

    KXDocPtr proxy;
    // A quarter of 200 by 100 is 50 by 25. Document, layer, image and mask must all shrink
    // together, or the mask would no longer cover its layer.
    ASSERT_OK(KXDocCreateProxyDoc(doc, 0.25, proxy.out()));
    EXPECT_TRUE(KXDocGetScaledProxy(proxy));
    EXPECT_EQ(KXDocGetBounds(proxy), (_KXRect {0, 0, 50, 25}));
    EXPECT_EQ(KXDocGetOrigRect100(proxy), (_KXRect {0, 0, 200, 100}));
    const __KXLayer* layer = KXDocGetLayerAtIndex(proxy, 0);
    EXPECT_EQ(KXImageGetBounds(KXLayerGetImage(layer)).size(), (_KXSize {50, 25}));
    EXPECT_EQ(KXLayerGetBounds(layer).size(), (_KXSize {50, 25}));
    EXPECT_EQ(KXMaskGetBounds(KXLayerGetLayerMask(layer)).width, 50);
    // The original is untouched, and the two records are apart.
    EXPECT_EQ(KXImageGetWidth(KXLayerGetImage(KXDocGetLayerAtIndex(doc, 0))), 200);
    // Changing the proxy's title after the copy shows that the original's record isn't shared.
    KXMetaDataSetTitle(KXDocGetMetaData(proxy), CFSTR("proxy"));
    const CFStringPtr title = KXMetaDataGetTitleCopy(KXDocGetMetaData(doc));
    EXPECT_EQ(CFStringToQString(title), "original");
    // A scale of zero would leave no pixels and is refused.
    EXPECT_EQ(KXDocCreateProxyDoc(doc, 0, proxy.out()), kKXErrBadParam);
}

TEST(Doc, LensCorrectionDataKeepsWhatItWasGiven)
{
    void* data = nullptr;
    ASSERT_OK(KXImageFormatCreateLensCorrectionData2(CFSTR("Nikon"), CFSTR("D5000"), CFSTR("Nikon"),
                                                     CFSTR("AF-S DX 18-55mm f/3.5-5.6G VR"), 5.6f, 35, 52, &data));
    ASSERT_TRUE(data);
    // Creation gives one reference and this adds a second, so the data outlives the release that
    // follows and can still be read. The last line gives up the remaining one.
    EXPECT_EQ(KXImageFormatRetainLensCorrectionData(data), data);
    KXImageFormatReleaseLensCorrectionData(data);
    CFStringRef lens = nullptr;
    float focal35 = 0;
    // Null is accepted for the values that the caller doesn't want.
    ASSERT_OK(KXImageFormatGetLensCorrectionData2(data, nullptr, nullptr, nullptr, &lens, nullptr, nullptr, &focal35));
    EXPECT_EQ(CFStringToQString(lens), "AF-S DX 18-55mm f/3.5-5.6G VR");
    EXPECT_EQ(focal35, 52);
    KXImageFormatReleaseLensCorrectionData(data);
}
