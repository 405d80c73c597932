#include "Platform/Effects/KXEffectsOverlayDrawing.h"

#include <gtest/gtest.h>

using namespace KXEffectsOverlayDrawing;

// Shapes whose ends meet, as when a face's two mouth corners are put on one point, draw nothing rather than leave a
// picture of not-a-numbers: a curve is its complement pair (1, 1), a line no coverage.
TEST(OverlayDrawing, ShapesWhoseEndsMeetDrawNothing)
{
    const glm::vec2 at {3, 4};
    const glm::vec2 end {5, 5};
    const struct {
        const char* what;
        glm::vec2 pair;
        glm::vec2 expected;
    } rows[] = {
        {"a curve", bezier(at, end, {6, 2}, end, 1), glm::vec2(1)},
        {"a curve through its one end", bezier(end, end, end, end, 1), glm::vec2(1)},
        {"a line", line(at, end, end, 1), glm::vec2(0)},
        {"a line at its one end", line(end, end, end, 1), glm::vec2(0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.pair.x, row.expected.x);
        EXPECT_EQ(row.pair.y, row.expected.y);
    }
}
