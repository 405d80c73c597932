/*
 * Combines two inputs pixel by pixel with one of four operations, on the GPU through a kernel that
 * receives the operation as a number, or on the CPU through a lambda run over the destination's
 * rectangle.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterArithmetic.h"

#include "Platform/Effects/KXEffectsDriver.h"

// The default 0 is kArithmeticSubtract. The number reaches the shader as uOpType, so the enum's
// values can't be renumbered on their own.
const KXFilterDefinition KXCoreFilterArithmetic::kDefinition {
    .className = "KXCoreFilterArithmetic",
    .displayName = "Arithmetic",
    .title = "Arithmetic",
    .params = {hiddenParam(kKXArithmeticType, 0, "uOpType")},
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(Arithmetic_frag),
};

// The index is ignored, so both inputs are sampled alike.
int KXCoreFilterArithmetic::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    return kKXNoError;
}

int KXCoreFilterArithmetic::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const __KXImage* a = inputPixels(0);
    const __KXImage* b = inputPixels(1);
    if (!a || !b)
        return kKXErrGeneric;
    const ArithmeticOp op = arithmeticOp();
    // Beyond B's pixels its texels read as nothing, as a fetch past a texture does.
    return KX_LOGGED(KXEffectsMapPixels(
        destination, KXRectFToKXRectISQ(rect), progress,
        [op](KXPixel first, KXPixel second) {
            // Division is the fallback, so any value other than 0, 1 or 2 divides.
            KXPixel out = op == kArithmeticSubtract ? first - second
                        : op == kArithmeticAdd      ? first + second
                        : op == kArithmeticMultiply ? first * second
                                                    : first / second;
            // Whatever the operator did to alpha is replaced by A's.
            out.a = first.a;
            return out;
        },
        a, b));
}
