#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Platform/Document/KXDoc.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogWriteFixture.h"

namespace {

/// Reaches the service's write-back of a job's outcome into the photo's catalog item.
class OutcomeWriter : public KXPreviewSvc {
public:
    using KXPreviewSvc::updatePhotoEntry;
};

class PreviewSvcCatalog : public CatalogWriteFixture {};

TEST_F(PreviewSvcCatalog, ADocumentOfAnotherDepthOrColourSpaceIsRecordedUnsupported)
{
    struct Case {
        const char* name;
        KXColorSpaceType colorSpace;
        int depth;
        bool supported;
    };
    const Case cases[] = {
        {"rgb8.jpg", kKXColorSpaceTypeRGB, 8, true},    {"rgb16.tif", kKXColorSpaceTypeRGB, 16, true},
        {"float.tif", kKXColorSpaceTypeRGB, 32, false}, {"grey.png", kKXColorSpaceTypeGray, 8, false},
        {"cmyk.tif", kKXColorSpaceTypeCMYK, 8, false},
    };
    OutcomeWriter writer;
    for (const Case& c : cases) {
        const KXQtPath path = file(c.name);
        ASSERT_OK(add({path}));
        ItemPtr photo = item(path);
        ASSERT_TRUE(photo) << c.name;
        {
            // As a failed job leaves it: a supported photo whose processing failed.
            const KXExploreItemLocker lock(photo.get());
            photo->setCorrupt(3);
        }
        ASSERT_OK(service()->update(photo.get(), 0, QString()));

        const KXDocPtr doc = KXDocCreateWithParams({0, 0, 64, 48}, c.colorSpace, c.depth,
                                                   c.colorSpace == kKXColorSpaceTypeGray   ? 1
                                                   : c.colorSpace == kKXColorSpaceTypeCMYK ? 4
                                                                                           : 3,
                                                   kKXDensityUnitsNone, 0, 0);
        ASSERT_TRUE(doc);
        bool continueProcessing = false;
        writer.updatePhotoEntry(photo->guid(), kKXNoError, doc.get(), false, continueProcessing);
        EXPECT_TRUE(continueProcessing) << c.name;

        const ItemPtr stored = item(keyOf(path), kExploreReadNoCache);
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->supported(), c.supported) << c.name;
        EXPECT_EQ(stored->corrupt(), c.supported ? 0 : 3) << c.name << ": only a supported document clears the mark";
    }
}

} // namespace
