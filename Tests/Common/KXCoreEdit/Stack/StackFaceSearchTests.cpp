/*
 * Tests the face search beneath the portrait bundles: the scale it works at, the face it finds and
 * the progress it reports. Both searches collect the commands through a callback and expect the
 * same three in order, whether a face is found or not and whatever the callback answers.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackFaceSearch.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

TEST(StackFaceSearch, FacesAreSoughtAt450PixelsOnTheLongerSide)
{
    KXCoreStackFaceSpaces spaces;
    ASSERT_EQ(KXCoreStackFaceSpaces::make({0, 0, 1800, 900}, spaces), kKXNoError);
    // The longer side decides: 450 / 1800 = 0.25, which takes the 900 side to 225.
    EXPECT_FLOAT_EQ(spaces.faceScale, 0.25f);
    EXPECT_FLOAT_EQ(spaces.pixelScale, 1.0f);
}

TEST(StackFaceSearch, FindsThePortraitsFaceOnItsQueueAndTellsTheProgress)
{
    SKIP_WITHOUT_SAMPLES();
    KXDocPtr doc;
    ASSERT_EQ(KXImageFormatCreateDocFromFile(CFURL::fromPath(samplePath("photos/portrait.png")).get(), nullptr, nullptr,
                                             doc.out()),
              kKXNoError);
    KXSharedPtrC<__KXImage> detection;
    // This factor brings a longer side of 2048 to 900 pixels.
    ASSERT_EQ(KXImageCreateScaledImage(KXDocGetCompositeOrFirstLayerImage(doc), 900.0 / 2048, detection.out()),
              kKXNoError);
    std::vector<KXProgressCmdType> commands;
    const FindFacesThread::Progress progress = [&](KXProgressCmdType command) {
        // The vector has no lock, so it is read only after the search has returned.
        commands.push_back(command);
        return true;
    };
    std::vector<KXEffectsFace> faces;
    ASSERT_EQ(KXCoreStackFindFaces(detection, false, &progress, faces), kKXNoError);
    EXPECT_EQ(faces.size(), 1u);
    EXPECT_EQ(commands,
              (std::vector<KXProgressCmdType> {kKXProgressCmdBegin, kKXProgressCmdBeginStage, kKXProgressCmdEnd}));
}

TEST(StackFaceSearch, OnlyTellsTheProgressAndIsNotStoppedByIt)
{
    KXImagePtr image = KXImageMake({0, 0, 64, 64}, 8, 3);
    std::vector<KXProgressCmdType> commands;
    const FindFacesThread::Progress answersStop = [&](KXProgressCmdType command) {
        commands.push_back(command);
        // False is answered from the first command on, yet the stage and the end still follow, and
        // the blank picture gives an empty list without an error.
        return false;
    };
    std::vector<KXEffectsFace> faces;
    EXPECT_EQ(KXCoreStackFindFaces(image.get(), false, &answersStop, faces), kKXNoError);
    EXPECT_TRUE(faces.empty());
    EXPECT_EQ(commands,
              (std::vector<KXProgressCmdType> {kKXProgressCmdBegin, kKXProgressCmdBeginStage, kKXProgressCmdEnd}));
}
