#include "Platform/Effects/KXEffectsBlur.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsDriver.h"

#include <glm/geometric.hpp>

#include <cmath>

int KXEffectsGaussianReach(float sigma)
{
    return int(double(std::max(sigma, 0.0f) * 2.5f) + 0.5);
}

std::vector<float> KXEffectsGaussianWeights(float sigma, int reach)
{
    std::vector<float> weights(size_t(std::max(reach, 0)) + 1, 0.0f);
    weights[0] = 1;
    if (!(sigma > 0))
        return weights;
    const auto exponent = float(-0.5 / double(sigma * sigma));
    for (int i = 2; i <= reach; i += 2) {
        const float x = float(i) - 0.5f;
        const float w = std::exp(exponent * x * x);
        weights[size_t(i) - 1] = w;
        weights[size_t(i)] = w;
    }
    return weights;
}

int KXEffectsGaussianBlurPass(const __KXImage* source, __KXImage* destination, _KXRect rect, float sigma, bool vertical,
                              bool gray, bool clampToBorder, _KXVec4F border)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const int reach = KXEffectsGaussianReach(sigma);
    const std::vector<float> weights = KXEffectsGaussianWeights(sigma, reach);
    float total = 0;
    for (size_t d = 0; d < weights.size(); ++d)
        total += d ? 2 * weights[d] : weights[d];
    const float normal = 1 / total;
    const KXEffectsInput input = clampToBorder ? KXEffectsInput(source, border) : KXEffectsInput::clampedToEdge(source);
    const glm::vec3 lumaWeights(0.299f, 0.587f, 0.114f);
    const _KXSize extent = vertical ? _KXSize {0, reach} : _KXSize {reach, 0};
    return KXEffectsMapNeighbourhoods(
        destination, rect, nullptr,
        [&](const KXEffectsTile& tile, int x, int y) {
            glm::vec3 sum(0);
            for (int d = -reach; d <= reach; ++d) {
                const glm::vec3 rgb(vertical ? tile.at(x, y + d) : tile.at(x + d, y));
                sum += weights[size_t(std::abs(d))] * (gray ? glm::vec3(glm::dot(lumaWeights, rgb)) : rgb);
            }
            return KXPixel(sum * normal, tile.at(x, y).a);
        },
        input, extent);
}
