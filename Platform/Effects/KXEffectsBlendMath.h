#pragma once

#include "Platform/Effects/KXEffectsBlendMode.h"

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

/// The blend formulas for the CPU paths. They are compiled from KXEffectsBlendModes.glsl, the very source that the
/// kernels include, so that both paths compute the same colours.
namespace KXBlendMath {

/// The colour of a mode for base b and layer l.
using Function = glm::vec3 (*)(glm::vec3 b, glm::vec3 l);

/// The formula of a normal mode; null for a mode without one (dissolve, pass through, custom subtract, the mask modes,
/// reversed and unknown codes).
Function functionForMode(KXBlendMode mode);

/// A layer of opacity `layerAlpha` laid over a base of opacity `baseAlpha`, where both show as `blended`.
glm::vec4 composite(glm::vec3 layer, float layerAlpha, glm::vec3 base, float baseAlpha, glm::vec3 blended);

} // namespace KXBlendMath
