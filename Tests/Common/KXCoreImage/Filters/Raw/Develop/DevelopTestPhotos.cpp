/*
 * Makes develop-stage inputs on the fly, either by writing and decoding a synthetic DNG or by
 * handing a generated 16-bit picture to the decoder. Both routes finish the decoded data's setup
 * before wrapping it in a document handle. The map helpers go the other way, copying planes out of
 * the raw proxy into grey core images that a filter can take as input.
 */
#include "Tests/Common/KXCoreImage/Filters/Raw/Develop/DevelopTestPhotos.h"

#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

KXDocRawDataPtr decodeSyntheticDNG(const SyntheticDNG& dng)
{
    // Removes itself and the DNG when the function returns.
    QTemporaryDir folder;
    const QString path = folder.filePath("chart.dng");
    EXPECT_TRUE(dng.write(path));
    KXSharedPtrCpp<IKXRawlixData> data;
    EXPECT_OK(KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out()));
    // An EXPECT does not end the function, so a failed decode gets here with null data.
    if (data)
        EXPECT_OK(data->finishSetup());
    return data ? KXDocRawDataCreate(data) : nullptr;
}

KXDocRawDataPtr decodeOrdinaryPhoto(int width, int height, int planes)
{
    KXImagePtr pixels = makeTestPicture({0, 0, width, height}, {.depth = 16, .planes = planes});
    KXSharedPtrCpp<IKXRawlixData> data;
    EXPECT_OK(KXRawlixDecodeForGPUFromKXImage(pixels, nullptr, 2, 1, nullptr, data.out()));
    if (data)
        EXPECT_OK(data->finishSetup());
    return data ? KXDocRawDataCreate(data) : nullptr;
}

namespace {

template <class Sample>
KXSharedPtrCpp<KXCoreImage> planeImage(const KXRawPlaneOf<Sample>& plane)
{
    const _KXRect area = plane.area();
    KXImagePtr image;
    // The depth follows the sample type: 16 bits for uint16_t, 32 for float.
    EXPECT_OK(KXImageCreateWithParams2({0, 0, area.width, area.height}, int(sizeof(Sample) * 8), 1,
                                       kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, image.out()));
    if (!image)
        return nullptr;
    // Source rows are addressed from the plane's own origin, while the image starts at (0, 0).
    for (int y = 0; y < area.height; ++y)
        std::copy_n(plane.at(area.x, area.y + y), area.width, image->row<Sample>(y));
    return KXCoreImage::imageFromKXImage(image.get());
}

} // namespace

KXSharedPtrCpp<KXCoreImage> makeMapImage(const IKXRawlixData& data)
{
    return planeImage(data.rawProxy()->smoothedMaps()->map);
}

KXSharedPtrCpp<KXCoreImage> makeEdgeMapImage(const IKXRawlixData& data)
{
    return planeImage(data.rawProxy()->smoothedMaps()->edges);
}
