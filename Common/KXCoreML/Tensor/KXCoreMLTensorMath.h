#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"

#include <functional>

/// Element-wise arithmetic into a tensor that the caller has shaped and typed, and that may be one of the operands.
///
/// Operands have the output's rank, and each of their dimensions is the output's or 1, which repeats (where both are 1,
/// so is the output's). Where the operands' sizes differ with neither being 1, an outer dimension writes nothing and
/// the last one gives each element of the row the result of the rows' first elements. Any mix of the types but float16
/// works. A call that breaks these rules leaves the output as it is.
///
/// Elements are combined as C++ would combine them, and then converted to the output's type. Integers wrap around, and
/// an integer division by zero gives 0. A float that an integer output can't hold gives the most negative int32 or
/// int64, of which an int16 keeps the low bits.
namespace KXCoreML {

void add(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out);
void add(const KXCoreMLTensor& a, float b, KXCoreMLTensor out);
void add(float a, const KXCoreMLTensor& b, KXCoreMLTensor out);

void sub(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out);
void sub(const KXCoreMLTensor& a, float b, KXCoreMLTensor out);
void sub(float a, const KXCoreMLTensor& b, KXCoreMLTensor out);

void mul(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out);
void mul(const KXCoreMLTensor& a, float b, KXCoreMLTensor out);
void mul(float a, const KXCoreMLTensor& b, KXCoreMLTensor out);

void div(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out);
void div(const KXCoreMLTensor& a, float b, KXCoreMLTensor out);
void div(float a, const KXCoreMLTensor& b, KXCoreMLTensor out);

/// Stores one drawn value in each element, in row-major order.
void fillTensor(KXCoreMLTensor tensor, const std::function<float()>& draw);

/// A new float32 tensor of samples of the standard normal distribution, freshly seeded.
KXCoreMLTensor randn(const KXCoreMLShape& shape);

} // namespace KXCoreML
