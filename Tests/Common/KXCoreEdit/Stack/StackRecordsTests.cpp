/*
 * Checks the plain records of the edit stack on their own, without rendering anything. An
 * instruction is taken through adding fields, writing itself to a dictionary and loading from
 * others, so its later checks build on the state that the earlier ones left. Paths are compared,
 * joined to a string and classified by group, and new image parameters are checked for their
 * defaults.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackInstruction.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackPath.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Foundation/CFDictionary.h"

#include <gtest/gtest.h>

TEST(StackInstruction, KeepsEachFieldOnceAndAddsOnLoad)
{
    auto instruction = KXMakeShared<KXCoreStackInstructionColorTone>();
    EXPECT_EQ(instruction->cmd(), KXCoreStackInstruction::kCmdApply);
    CFMutableDictionaryPtr info;
    instruction->createInfo(info);
    // With no fields yet the dictionary holds one entry; the field list gets its key only once
    // there is something to list.
    EXPECT_EQ(info->count(), 1);

    instruction->addField(CFSTR("ToneEnhancerExposure"));
    instruction->addField(QStringLiteral("ToneEnhancerExposure"));
    instruction->addField(CFStringRef(nullptr));
    // Three calls leave one field: the second repeats the name as another string type, and the
    // null is ignored.
    EXPECT_EQ(instruction->fields().size(), 1u);
    EXPECT_TRUE(instruction->exposure());
    EXPECT_FALSE(instruction->whites());
    instruction->createInfo(info);
    EXPECT_EQ(CFCast<CFArray>(info->value(kKXCoreStackInstructionKeyFields))->count(), 1);

    auto other
        = CFDictionary::make({{kKXCoreStackInstructionKeyCmd, 1},
                              {kKXCoreStackInstructionKeyFields, CFArray::make({CFSTR("ToneEnhancerWhites")}).get()}});
    // Loading replaces the command but merges the fields, so exposure survives a list that names
    // only whites.
    instruction->loadInfo(other);
    EXPECT_EQ(instruction->cmd(), KXCoreStackInstruction::kCmdApplyFields);
    EXPECT_TRUE(instruction->exposure());
    EXPECT_TRUE(instruction->whites());
    // A dictionary without a command resets it to none instead of keeping the one loaded before.
    instruction->loadInfo(CFDictionary::make().get());
    EXPECT_EQ(instruction->cmd(), KXCoreStackInstruction::kCmdNone);

    EXPECT_EQ(KXMakeShared<KXCoreStackInstructions>()->instructionWithID(QStringLiteral("any")), nullptr);

    // No field is never held, and what in an archive's list is no string is no field.
    EXPECT_FALSE(instruction->hasField(nullptr));
    // Taken after the load above, so the check below measures only what the list holding the
    // number 7 adds.
    const size_t held = instruction->fields().size();
    instruction->loadInfo(CFDictionary::make({{kKXCoreStackInstructionKeyFields, CFArray::make({7}).get()}}).get());
    EXPECT_EQ(instruction->fields().size(), held);
}

TEST(StackPath, ComparesAllFieldsAndRunsThemTogether)
{
    KXCoreStackPath a("g", "b", 2, -1, {});
    KXCoreStackPath b = a;
    EXPECT_EQ(a, b);
    b.setBundleDisplayName("Name");
    EXPECT_NE(a, b);
    // The parts are joined without separators: "g", "b", 2 and -1 give "gb2-1".
    EXPECT_EQ(a.toString(), "gb2-1");
    EXPECT_TRUE(KXCoreStackPath("g", "").isValid());
    EXPECT_FALSE(KXCoreStackPath().isValid());
    EXPECT_TRUE(KXCoreStackPath("group_crop_doc", "").isCrop());
    EXPECT_TRUE(KXCoreStackPath("group_text_doc", "").isText());
}

TEST(StackImageParams, StartsEmpty)
{
    auto params = KXMakeShared<KXCoreStackImageParams>();
    EXPECT_EQ(params->mipScale(), 1.0f);
    EXPECT_TRUE(params->orientPixels());
    EXPECT_TRUE(params->isMapEmpty() && params->isEdgeMapEmpty() && params->isHRMapEmpty() && params->isChromaEmpty());
    EXPECT_FALSE(params->hasTextureChromaPixels());
}
