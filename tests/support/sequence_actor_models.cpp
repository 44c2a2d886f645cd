#include "support/sequence_actor_models.h"

#include <utility>
#include <vector>

#include "support/level_scene_models.h"

bool WriteSequenceActorModels(const std::string& modelsFolder) {
    const std::string tobrin = modelsFolder + "/Tobrin";
    using Anims = std::vector<std::pair<std::string, float>>;
    return WriteOneBoneActorFiles(tobrin, "truckbase.dff",
                                  Anims{{"truckstand.anm", 1.0f},
                                        {"truckdrive.anm", 1.0f},
                                        {"truckin.anm", 3.5f},
                                        {"truckout.anm", 3.0f}}) &&
           WriteOneBoneActorFiles(
               tobrin, "jeepbase.dff",
               Anims{{"jeepidle.anm", 1.0f}, {"jeepwave.anm", 2.0f}, {"jeepin.anm", 3.0f}, {"jeepout.anm", 2.0f}}) &&
           WriteOneBoneActorFiles(
               tobrin, "swampboatbase.dff",
               Anims{
                   {"swampboatdrive.anm", 1.0f}, {"swampboatmountleft.anm", 3.5f}, {"swampboatmountright.anm", 3.5f}});
}
