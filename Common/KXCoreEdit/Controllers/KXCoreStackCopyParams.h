#pragma once

/// How a stack, layer or node is copied. The nodes that hold pixels read the flags in their `copyPixels`. A plain
/// value: the default (all false) copies a document for a user snapshot; layer duplicates make unique new pixels.
class KXCoreStackCopyParams {
public:
    KXCoreStackCopyParams() = default;

    static KXCoreStackCopyParams makeCreateNewPixels() { return {false, true, false}; }
    static KXCoreStackCopyParams makeCreateNewPixelsUnique() { return {false, true, true}; }

    /// The copy is made with noise reduction and sharpening turned off.
    bool disableNoiseAndSharpen() const { return mDisableNoiseAndSharpen; }
    void setDisableNoiseAndSharpen(bool disable) { mDisableNoiseAndSharpen = disable; }
    /// The copy creates pixel data of its own.
    bool createNewPixels() const { return mCreateNewPixels; }
    /// The copy's pixel data is made unique.
    bool unique() const { return mUnique; }

protected:
    void setCreateNewPixels(bool create) { mCreateNewPixels = create; }

private:
    KXCoreStackCopyParams(bool disableNoiseAndSharpen, bool createNewPixels, bool unique)
        : mDisableNoiseAndSharpen(disableNoiseAndSharpen)
        , mCreateNewPixels(createNewPixels)
        , mUnique(unique)
    {
    }

    bool mDisableNoiseAndSharpen = false;
    bool mCreateNewPixels = false;
    bool mUnique = false;
};
