/*
 * Exercises the portrait group, which keeps two sets of faces: active ones that are its child
 * nodes, and inactive ones in a list beside them. Small test doubles supply faces with a settable
 * preset flag, a search with a chosen result and a controller without a photo. Archives travel as
 * dictionaries between createInfo and loadInfo. Further cases call the curve fit and the skin
 * selection directly on made-up points and pixels, without creating a group.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Effects/KXEffectsFace.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Portrait face whose preset flag is a plain public field. A test can set it after insertion, so
// the group has to ask the face at the time of the call to answer correctly.
class TestFace : public KXCoreStackBundle, public IKXCoreStackPortraitBundle {
public:
    TestFace() { setClassID("bundle_portrait"); }
    bool isPreset() const override { return preset; }
    void setIsPreset(bool value) override { preset = value; }
    bool preset = false;
};

/// A portrait group whose search gives what the test asks for.
class SearchingGroup : public KXCoreStackGroupPortrait {
public:
    // On failure returns an error with a null array; otherwise returns a new array of `found`
    // faces, which may be empty.
    int searchFaces(KXCoreStackCtrlr*, const Progress*, CFArray*& faces) override
    {
        faces = nullptr;
        if (fail)
            return kKXErrFailed;
        CFMutableArrayPtr made = CFArray::make();
        // The array has to take its own reference, because the temporary shared pointer lets go of
        // its face at the end of this statement.
        for (int i = 0; i < found; ++i)
            made->append(KXMakeShared<TestFace>().get());
        // Hands the array's reference to the caller; without detach it would be released when made
        // goes out of scope.
        faces = made.detach();
        return kKXNoError;
    }
    bool fail = false;
    int found = 0;
};

// Controller that adds only createCopy, which clears its output and refuses. It has no photo, so
// code that wants to render one can be tested for that case.
class PlainStackCtrlr final : public KXCoreStackCtrlr {
public:
    int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams&) override
    {
        copy = nullptr;
        return kKXErrNotImplemented;
    }
};

} // namespace

TEST(StackGroupPortrait, CountsItsFacesAndFindsItsTarget)
{
    auto group = KXMakeShared<KXCoreStackGroupPortrait>();
    EXPECT_FALSE(group->facesSearched());
    EXPECT_EQ(group->faceCount(), 0);
    EXPECT_EQ(group->numFaces(), 0);
    EXPECT_EQ(group->targetBundle(), nullptr);

    auto inactive = KXMakeShared<TestFace>();
    // Index -1 appends. Inserting a face by hand also marks the group as searched, although no
    // search ran.
    group->insertFaceAtIndex(-1, inactive);
    EXPECT_TRUE(group->facesSearched());
    EXPECT_EQ(group->faceAtIndex(0), inactive.get());
    EXPECT_EQ(group->faceAtIndex(1), nullptr);
    inactive->preset = true;
    EXPECT_TRUE(group->isPreset()) << "an inactive face alone makes the group a preset";

    // These two become child nodes, the active faces. They add to numFaces but not to faceCount,
    // so one inactive and two active faces give 3.
    group->insertNodeAtIndex(KXMakeShared<TestFace>().get(), -1);
    group->insertNodeAtIndex(KXMakeShared<TestFace>().get(), -1);
    EXPECT_EQ(group->numFaces(), 3);
    // No target was chosen, so the first active face is taken, not the inactive one that was
    // inserted earlier.
    EXPECT_EQ(group->targetBundle(), group->bundleAtIndex(0));
    group->removeFace(inactive);
    EXPECT_EQ(group->faceCount(), 0);
    // An empty face list after a search is a different state from no search at all, so removing
    // the last inactive face must not reset this.
    EXPECT_TRUE(group->facesSearched());
}

TEST(StackGroupPortrait, ArchivesASearchWithoutFaces)
{
    auto group = KXMakeShared<KXCoreStackGroupPortrait>();
    group->setClassID("group_portrait");
    // Inserting a face and taking it out again leaves an empty list that counts as searched, which
    // is the state the archive has to carry over.
    group->insertFaceAtIndex(-1, KXMakeShared<TestFace>().get());
    group->removeFaceAtIndex(0);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(group->createInfo(nullptr, info), kKXNoError);
    const CFArrayRef faces = CFCast<CFArray>(info->value(kKXCoreStackKeyPortraitGroupFaces));
    ASSERT_TRUE(faces);
    EXPECT_EQ(faces->count(), 0);
    // Without a target the key is left out, and a group loaded from such an archive reports -1.
    EXPECT_FALSE(info->contains(kKXCoreStackKeyPortraitGroupTargetIndex));

    auto loaded = KXMakeShared<KXCoreStackGroupPortrait>();
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(loaded->facesSearched());
    EXPECT_EQ(loaded->faceCount(), 0);
    EXPECT_EQ(loaded->targetIndex(), -1);

    // Faces to make active need a controller to insert them; no faces need none.
    CFMutableArrayPtr active = CFArray::make();
    EXPECT_EQ(loaded->insertFaceBundles(nullptr, active.get(), nullptr), kKXNoError);
    active->append(KXMakeShared<TestFace>().get());
    EXPECT_EQ(loaded->insertFaceBundles(nullptr, active.get(), nullptr), kKXErrNoObject);
    EXPECT_EQ(loaded->childCount(), 0);
}

TEST(StackGroupPortrait, KeepsTheFacesLoadedBeforeAFailingOne)
{
    // The registered infos are static and outlast a test, so they are added only if nothing in
    // this process has done so already.
    if (KXCoreStackCtrlr::bundleInfos(QLatin1String(PCModel::kGroupPortrait)).empty()) {
        const PCModel::Module* portraits = nullptr;
        for (const PCModel::Module& module : PCModel::kCatalogueModules)
            if (QLatin1String(module.groupClassID) == QLatin1String(PCModel::kGroupPortrait))
                portraits = &module;
        ASSERT_NE(portraits, nullptr);
        KXCoreStackBundleInfoMgr* manager = nullptr;
        ASSERT_EQ(PCModel::createModuleBundleInfoMgr(*portraits, manager), kKXNoError);
        // Adopts the raw pointer, so this reference ends with the block. The lookup further down
        // comes after that and depends on the registry keeping the manager alive.
        const KXSharedPtrCpp<KXCoreStackBundleInfoMgr> held = KXAdopt(manager);
        ASSERT_EQ(KXCoreStackCtrlr::registerBundleInfoMgr(QLatin1String(PCModel::kGroupPortrait), held.get()),
                  kKXNoError);
    }
    KXSharedPtrCpp<KXCoreStackBundle> face;
    ASSERT_EQ(KXCoreStackCtrlr::createBundleInstance(
                  KXCoreStackCtrlr::bundleInfoWithClassIDStatic(QLatin1String(PCModel::kGroupPortrait),
                                                                QLatin1String(PCModel::kBundlePortrait)),
                  face.outRef()),
              kKXNoError);
    CFMutableDictionaryPtr faceInfo;
    ASSERT_EQ(face->createInfo(nullptr, faceInfo), kKXNoError);

    // The second face has no class ID.
    CFMutableArrayPtr faces = CFArray::make();
    faces->append(faceInfo.get());
    // Standing between two good faces, the bad entry lets the count tell stopping from skipping:
    // skipping it would give 2 faces, stopping at it gives 1.
    faces->append(CFDictionary::make().get());
    faces->append(faceInfo.get());
    CFMutableDictionaryPtr info = CFDictionary::make();
    info->set(kKXCoreStackKeyClassID, CFSTR("group_portrait"));
    info->set(kKXCoreStackKeyPortraitGroupFaces, faces.get());

    auto group = KXMakeShared<KXCoreStackGroupPortrait>();
    EXPECT_EQ(group->loadInfo(nullptr, info), kKXErrBadData);
    EXPECT_EQ(group->faceCount(), 1);
    EXPECT_TRUE(group->facesSearched());
}

TEST(StackGroupPortrait, MakesNoSearchImageWithoutAPhotoToScale)
{
    const auto photoless = KXMakeShared<PlainStackCtrlr>();
    const struct {
        const char* input;
        KXCoreStackCtrlr* ctrlr;
        int status;
    } cases[] = {
        {"no controller", nullptr, kKXErrBadParam},
        {"a controller without a photo, which renders nothing", photoless.get(), kKXErrNoObject},
    };
    for (const auto& [input, ctrlr, status] : cases) {
        SCOPED_TRACE(input);
        // A non-null start value, the variable's own address, which must not be dereferenced. It
        // makes the null check below prove that a failing call clears its output.
        KXCoreImage* image = reinterpret_cast<KXCoreImage*>(&image);
        EXPECT_EQ(KXCoreStackGroupPortrait::createOptimalImage(ctrlr, image), status);
        EXPECT_EQ(image, nullptr);
    }
}

TEST(StackGroupPortrait, KeepsItsFacesWhenAPresetsSearchFails)
{
    auto ctrlr = KXMakeShared<PlainStackCtrlr>();
    auto group = KXMakeShared<SearchingGroup>();
    group->setClassID("group_portrait");
    ASSERT_EQ(ctrlr->stackModel()->insertNodeAtIndex(group, -1), kKXNoError);
    auto active = KXMakeShared<TestFace>();
    group->insertNodeAtIndex(active, -1);
    // One active and one inactive face, so the failed search can be seen to spare both kinds.
    group->insertFaceAtIndex(-1, KXMakeShared<TestFace>().get());

    group->fail = true;
    // The old faces may go only once the search has succeeded; removing them first would leave the
    // group empty after this error.
    EXPECT_EQ(group->applyPortraitPreset(), kKXErrFailed);
    ASSERT_EQ(group->childCount(), 1);
    EXPECT_EQ(group->bundleAtIndex(0), active.get());
    EXPECT_EQ(group->faceCount(), 1);

    group->fail = false;
    group->found = 3;
    ASSERT_EQ(group->applyPortraitPreset(), kKXNoError);
    // Of the three faces found, one becomes active and two go to the inactive list. They replace
    // the old faces, which would otherwise raise both counts.
    EXPECT_EQ(group->childCount(), 1);
    EXPECT_NE(group->bundleAtIndex(0), active.get());
    EXPECT_EQ(group->faceCount(), 2);
}

namespace {

/// Opens the skin selection.
class SkinGroup : public KXCoreStackGroupPortrait {
public:
    using KXCoreStackGroupPortrait::selectSkin;
};

} // namespace

TEST(StackGroupPortrait, FitsTheApexOfACurve)
{
    const _KXPointF points[] = {{0, 0}, {1, 1}, {3, 1}, {4, 0}};
    // All four points lie on the parabola y = x(4 - x) / 3, which is 1 at x = 1 and x = 3. Its
    // top, at x = 2, is 2 * 2 / 3 = 4/3, higher than the points themselves.
    const _KXPointF apex = KXCoreStackCurveApex(points, 4);
    EXPECT_NEAR(apex.x, 2, 1e-5);
    EXPECT_NEAR(apex.y, 4.0 / 3, 1e-5);
}

TEST(StackGroupPortrait, RefusesWhatItCannotTake)
{
    // The apex of fewer than three points, of a curve that ends where it starts, or of inner points at its ends, which
    // weigh nothing: the curve is flat there.
    const _KXPointF line[] = {{0, 0}, {4, 0}};
    const _KXPointF loop[] = {{1, 2}, {3, 5}, {1, 2}};
    const _KXPointF ends[] = {{0, 0}, {0, 1}, {4, 1}, {4, 0}};
    struct ApexRow {
        const _KXPointF* points;
        int count;
        _KXPointF apex;
    };
    // Two points give the origin, not their middle (2, 0). The loop gives the point where it
    // starts and ends. The last row gives the midpoint of the line from (0, 0) to (4, 0), since
    // its inner points add no height.
    for (const ApexRow& row : {ApexRow {nullptr, 0, {0, 0}}, ApexRow {line, 2, {0, 0}}, ApexRow {loop, 3, {1, 2}},
                               ApexRow {ends, 4, {2, 0}}}) {
        const _KXPointF apex = KXCoreStackCurveApex(row.points, row.count);
        EXPECT_EQ(apex.x, row.apex.x) << row.count;
        EXPECT_EQ(apex.y, row.apex.y) << row.count;
    }

    // The skin selection needs an image of 16-bit samples in three planes, a mask and a face.
    const _KXRect bounds {0, 0, 8, 8};
    KXImagePtr image = KXImageMake(bounds, 16, 3);
    KXImagePtr eightBit = KXImageMake(bounds, 8, 3);
    KXImagePtr mask = KXImageMake(bounds, 8, 1);
    KXEffectsFace face;
    __KXImage* unused = nullptr;
    struct SkinRow {
        __KXImage* image;
        __KXImage* mask;
        const KXEffectsFace* face;
        int code;
    };
    // Each row spoils one argument and keeps the others valid, so the code returned can be traced
    // to that argument.
    for (const SkinRow& row :
         {SkinRow {nullptr, mask.get(), &face, kKXErrBadParam}, SkinRow {image.get(), nullptr, &face, kKXErrBadParam},
          SkinRow {image.get(), mask.get(), nullptr, kKXErrBadParam},
          SkinRow {eightBit.get(), mask.get(), &face, kKXErrBadFormat}})
        EXPECT_EQ(SkinGroup::selectSkin(row.image, row.mask, unused, row.face), row.code);
}

TEST(StackGroupPortrait, SelectsTheSkinOfAFace)
{
    // A skin-coloured face on green leaves.
    const _KXRect bounds {0, 0, 120, 120};
    KXImagePtr image = KXImageMake(bounds, 16, 3);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) {
            uint16_t* pixel = image->pixel<uint16_t>(x, y);
            // A disc of radius 30 around (60, 60), matching the face described below: its bounds
            // start at 60 - 30 = 30 and are 60 wide.
            const bool face = (x - 60) * (x - 60) + (y - 60) * (y - 60) < 30 * 30;
            pixel[0] = face ? 52000 : 8000;
            pixel[1] = face ? 38000 : 40000;
            pixel[2] = face ? 30000 : 9000;
        }
    KXEffectsFace face;
    face.center = {60, 60};
    face.radius = 30;
    face.bounds = {30, 30, 60, 60};
    face.mouth = {50, 75, 20, 8};
    KXImagePtr mask = KXImageMake(bounds, 8, 1);
    __KXImage* unused = nullptr;
    ASSERT_EQ(SkinGroup::selectSkin(image.get(), mask.get(), unused, &face), kKXNoError);
    EXPECT_EQ(unused, nullptr);
    EXPECT_EQ(mask->pixel<uint8_t>(60, 60)[0], 255);
    // Off centre but inside the disc: 10 * 10 + 15 * 15 = 325, below 900.
    EXPECT_EQ(mask->pixel<uint8_t>(70, 45)[0], 255);
    EXPECT_EQ(mask->pixel<uint8_t>(5, 5)[0], 0);
    // Straight below the centre by 40, past the radius of 30, so this pixel is green.
    EXPECT_EQ(mask->pixel<uint8_t>(60, 100)[0], 0);
}
