/*
 * Stores the steps of a compiled program, each with references on its image and filter, and writes
 * them to the log. The list keeps count of its filter steps as they are appended.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageInstruction.h"

#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Platform/Core/KXLog.h"

KXCoreImageInstruction::KXCoreImageInstruction(ImageInstructionOp op, KXCoreImage* image, const KXCoreFilter* filter)
    : mFilter(KXRetain(filter))
    , mImage(KXRetain(image))
    , mOp(op)
{
}

void KXCoreImageInstruction::log() const
{
    const std::string extent = KXCoreImageUtils::extentStringFromRect(mImage ? mImage->extent() : _KXRectF {});
    switch (mOp) {
    case kImageInstructionNOP: KXLogUTF8("   NOP\n"); break;
    case kImageInstructionFilter:
        KXLogUTF8("   %s, outputImage:<%p, extent:%s>\n", mFilter ? mFilter->description().c_str() : "", mImage.get(),
                  extent.c_str());
        break;
    case kImageInstructionReleaseImage:
        KXLogUTF8("     RELEASE IMAGE: <%p, extent:%s>\n", mImage.get(), extent.c_str());
        break;
    }
}

void KXCoreImageInstructionList::append(ImageInstructionOp op, KXCoreImage* image, const KXCoreFilter* filter)
{
    mInstructions.push_back(KXMakeShared<KXCoreImageInstruction>(op, image, filter));
    // Decided once, on appending: a later `setInstructionOp` changes neither the count nor the
    // last filter instruction.
    if (op == kImageInstructionFilter) {
        // A plain pointer is enough, since `mInstructions` owns the instruction and growing the
        // vector moves only the shared pointers.
        mLastFilterInstruction = mInstructions.back();
        ++mFilterInstructionCount;
    }
}
