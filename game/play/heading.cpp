#include "game/play/heading.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float DEGREES_PER_RADIAN = 57.29577951308232f;
constexpr float FULL_TURN = 360.0f;

float Dot(const RwV3d& a, const RwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

float HeadingOfMatrix(const RwMatrix* matrix) {
    if (!matrix) return 0.0f;
    // The at vector without its vertical part, normalised.
    const RwV3d up = {0.0f, 1.0f, 0.0f};
    const float along = std::clamp(Dot(matrix->at, up), -1.0f, 1.0f);
    RwV3d flat = {matrix->at.x - up.x * along, matrix->at.y - up.y * along, matrix->at.z - up.z * along};
    const float length = std::sqrt(Dot(flat, flat));
    // A matrix looking straight up or down (or a broken one) has no heading: 0.
    if (!(length > 0.0f) || !std::isfinite(length)) return 0.0f;
    flat = {flat.x / length, flat.y / length, flat.z / length};
    float heading = std::acos(std::clamp(flat.z, -1.0f, 1.0f)) * DEGREES_PER_RADIAN;
    if (flat.x < 0.0f) heading = -heading;
    if (heading < 0.0f) heading += FULL_TURN;
    if (heading >= FULL_TURN) heading -= FULL_TURN;
    return heading;
}
