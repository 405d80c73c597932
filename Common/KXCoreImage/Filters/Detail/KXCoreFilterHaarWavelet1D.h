#pragma once

#include <atomic>

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXHaarWaveletDirection = CFSTR("kKXCoreFilterHaarWaveletDirectionKey");
inline constexpr CFStringRef kKXHaarWavelet1DInputLevel = CFSTR("kKXCoreFilterHaarWavelet1DInputLevelKey");
inline constexpr CFStringRef kKXHaarWavelet1DPass = CFSTR("kKXCoreFilterHaarWavelet1DPassKey");

/// What a Haar wavelet pass computes.
enum WaveletDirection : int { kWaveletForward = 0, kWaveletBackward = 1 };
/// Which way a pass works; any value other than 0 is vertical.
enum WaveletPass : int { kWaveletHorizontal = 0, kWaveletVertical = 1 };

/// The support rectangle that wavelet filters start with.
inline constexpr _KXRectF kKXHaarWaveletSupport {-500000, -500000, 1000000, 1000000};

/// One level of a Haar wavelet transform in one direction. A forward pass of level k leaves, along each row (or
/// column) of the level's block, the means of pixel pairs in the first half and their half differences, offset by
/// one half, in the second; a backward pass of level k undoes the forward pass of level k - 1. Pixels outside the
/// block pass unchanged. It needs its whole support from its input, and draws the whole support.
class KXCoreFilterHaarWavelet1D final : public KXCoreFilterOf<KXCoreFilterHaarWavelet1D> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterHaarWavelet1D();

    int direction() const { return paramInt(kKXHaarWaveletDirection); }
    void setDirection(int direction) { setParamInt(kKXHaarWaveletDirection, direction); }
    int inputLevel() const { return paramInt(kKXHaarWavelet1DInputLevel); }
    void setInputLevel(int level) { setParamInt(kKXHaarWavelet1DInputLevel, level); }
    int pass() const { return paramInt(kKXHaarWavelet1DPass); }
    void setPass(int pass) { setParamInt(kKXHaarWavelet1DPass, pass); }
    _KXRectF support() const { return mSupport; }
    void setSupport(_KXRectF support) { mSupport = support; }

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    std::string graphvizInfo() const override;
    _KXRectF roiForRect(int, _KXRectF) const override { return supportWithinInput(); }
    int maxCPUThreads() const override { return 1; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// A progress object's cancel callback while the CPU pass runs: stores `cancel` in the cancel flag of the filter
    /// that `filter` points to (nothing for null).
    static void _progressCancelCB(__KXProgress* progress, void* filter, bool cancel);

private:
    /// False in a new filter and in a copy: only the cancel callback sets it, and another thread may.
    struct CancelFlag {
        CancelFlag() = default;
        CancelFlag(const CancelFlag&) {}
        CancelFlag& operator=(const CancelFlag&) { return *this; }
        std::atomic<bool> value = false;
    };

    void setUniforms(KXFilterUniforms& uniforms) const override;

    /// The support, within the input's extent: the default support is far larger than any picture.
    _KXRectF supportWithinInput() const;

    _KXRectF mSupport = kKXHaarWaveletSupport;
    mutable CancelFlag mCancelled;
};
