#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <vector>

enum ImageInstructionOp : int {
    kImageInstructionNOP = 0,
    kImageInstructionFilter = 1,       ///< Compute the image with the filter. Its inputs have been computed.
    kImageInstructionReleaseImage = 2, ///< No later instruction reads the pixels now held for the image.
};

/// One entry of a compiled program.
class KXCoreImageInstruction final : public CBaseCore {
public:
    KXCoreImageInstruction() = default;
    KXCoreImageInstruction(ImageInstructionOp op, KXCoreImage* image, const KXCoreFilter* filter = nullptr);

    ImageInstructionOp instructionOp() const { return mOp; }
    void setInstructionOp(ImageInstructionOp op) { mOp = op; }
    const KXCoreFilter* filter() const { return mFilter; }
    void setFilter(const KXCoreFilter* filter) { mFilter = KXRetain(filter); }
    KXCoreImage* image() const { return mImage; }
    void setImage(KXCoreImage* image) { mImage = KXRetain(image); }

    /// Writes the instruction to the log as one line.
    void log() const;

private:
    KXSharedPtrCpp<const KXCoreFilter> mFilter;
    KXSharedPtrCpp<KXCoreImage> mImage;
    ImageInstructionOp mOp = kImageInstructionNOP;
};

/// The instructions for one rectangle of one image, in the order in which they run.
class KXCoreImageInstructionList final : public CBaseCore {
public:
    void append(ImageInstructionOp op, KXCoreImage* image, const KXCoreFilter* filter = nullptr);

    int size() const { return int(mInstructions.size()); }
    KXCoreImageInstruction* at(int index) const { return mInstructions[index]; }
    auto begin() const { return mInstructions.begin(); }
    auto end() const { return mInstructions.end(); }

    int filterInstructionCount() const { return mFilterInstructionCount; }
    /// Null when the list computes nothing.
    KXCoreImageInstruction* lastFilterInstruction() const { return mLastFilterInstruction; }

private:
    std::vector<KXSharedPtrCpp<KXCoreImageInstruction>> mInstructions;
    KXCoreImageInstruction* mLastFilterInstruction = nullptr;
    int mFilterInstructionCount = 0;
};
