#include "tools/sample_data/sample_chapters_rides.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "engine/core/rw_math.h"
#include "tests/support/model_kit.h"
#include "tests/support/prop_models.h"
#include "tests/support/spline_writer.h"
#include "tests/support/temp_tree.h"

namespace {

// The first ride's track: north from the jeep's start, a bend to the east, then on east
// two units a point. The jeep steers at the point twenty ahead, so it turns east at once.
constexpr RwV3d kFirstRideBend[] = {{-8.0f, 0.0f, 12.0f}, {-8.0f, 0.0f, 14.0f}, {-4.0f, 0.0f, 17.0f}};
constexpr float kFirstRideStep = 2.0f;
// The way on past the bend: east, a little north.
constexpr RwV3d kFirstRideEast = {0.98f, 0.0f, 0.196f};
// The second ride's track turns east this far south.
constexpr float kSecondRideTurnZ = -45.0f;
// A door leaf 2 wide and 3 high.
constexpr RwV3d kDoorHalf = {1.0f, 1.5f, 0.1f};

// The first ride: points every two units along the bend, then on east.
std::vector<RwV3d> FirstRideTrack() {
    std::vector<RwV3d> track;
    RwV3d at = kFirstRideBend[0];
    size_t next = 1;
    while (static_cast<int>(track.size()) < SAMPLE_FIRST_RIDE_POINTS) {
        track.push_back(at);
        float left = kFirstRideStep;
        while (left > 0.0f) {
            if (next >= std::size(kFirstRideBend)) {
                at.x += left * kFirstRideEast.x;
                at.z += left * kFirstRideEast.z;
                break;
            }
            const RwV3d to = kFirstRideBend[next];
            const float dx = to.x - at.x, dz = to.z - at.z;
            const float length = std::sqrt(dx * dx + dz * dz);
            if (length > left) {
                at = {at.x + dx * left / length, 0.0f, at.z + dz * left / length};
                left = 0.0f;
            } else {
                at = to;
                left -= length;
                ++next;
            }
        }
    }
    return track;
}

// The second ride: one unit a point, from behind the jeep's start south past it, then east.
std::vector<RwV3d> SecondRideTrack() {
    std::vector<RwV3d> track(SAMPLE_SECOND_RIDE_POINTS);
    const RwV3d& start = SAMPLE_SECOND_RIDE_JEEP_START;
    for (int i = 0; i < SAMPLE_SECOND_RIDE_POINTS; ++i) {
        const float south = static_cast<float>(SAMPLE_SECOND_RIDE_JEEP_POINT - i);
        const float z = start.z - south;
        track[i] = z >= kSecondRideTurnZ ? RwV3d{start.x, 0.0f, z}
                                         : RwV3d{start.x + (kSecondRideTurnZ - z), 0.0f, kSecondRideTurnZ};
    }
    return track;
}

bool WriteStart(const std::string& path, const RwV3d& at, float heading) {
    return WriteModelFile(path, MakePlacementClump(at, heading));
}

}  // namespace

bool WriteRideChapters(const std::string& level) {
    const std::string spawns = level + "/Objects/Spawns/";
    const std::string cars = level + "/Objects/Cars/";
    return WriteStart(spawns + "Start5.dff", SAMPLE_GUNNER_START, 0.0f) &&
           WriteStart(spawns + "Start6.dff", SAMPLE_BARN_START, SAMPLE_BARN_HEADING) &&
           WriteStart(spawns + "Start7.dff", SAMPLE_WINCH_START, SAMPLE_WINCH_HEADING) &&
           WriteStart(spawns + "Start8.dff", SAMPLE_SECOND_RIDE_START, SAMPLE_SECOND_RIDE_HEADING) &&
           WriteStart(cars + "Start3.dff", SAMPLE_RIDE_JEEP_START, SAMPLE_RIDE_JEEP_HEADING) &&
           WriteStart(cars + "Start4.dff", SAMPLE_SECOND_RIDE_JEEP_START, SAMPLE_SECOND_RIDE_JEEP_HEADING) &&
           WriteFileWithFolders(cars + "Spline3.spl",
                                SplineFile("ride1", rwSPLINETYPEOPENLOOPBSPLINE, FirstRideTrack())) &&
           WriteFileWithFolders(cars + "Spline4.spl",
                                SplineFile("ride2", rwSPLINETYPEOPENLOOPBSPLINE, SecondRideTrack())) &&
           WritePlacementModel(level + "/Objects/Keys/doorbarn0.dff", SAMPLE_BARN_KEY, 0.0f) &&
           WriteZoneModel(level + "/Objects/Doors/doorbarnright0.dff", SAMPLE_BARN_DOOR, kDoorHalf);
}
