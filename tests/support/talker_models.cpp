#include "support/talker_models.h"

#include <cmath>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "support/dma_writer.h"
#include "support/model_kit.h"
#include "support/ragdoll_writer.h"
#include "support/temp_tree.h"
#include "support/wav_writer.h"

namespace {

// The figure and its animations both take their bones from this one list, so their bone counts
// cannot drift apart.
const std::vector<Bone>& TalkerBones() {
    static const std::vector<Bone> bones = {{"root", -1, {0, 0, 0}, {0, 0.9f, 0}, {0.25f, 0.9f, 0.15f}}};
    return bones;
}

}  // namespace

bool WriteTalkerModelFolder(const std::string& folder, const std::string& modelFile,
                            const std::vector<std::string>& anims, bool ragdoll) {
    const std::vector<Bone>& bones = TalkerBones();
    RwClump* clump = MakeSkinnedFigure(bones, TALKER_BODY_COLOUR);
    if (!clump) return false;
    // The skeleton hangs under a placement frame of its own, so that its animation moves
    // the bones and never the character's place in the level.
    RwFrame* skeleton = RwClumpGetFrame(clump);
    // The skeleton's frame had to be fetched before this point: once the clump's frame is
    // replaced, RwClumpGetFrame answers the placement frame instead.
    RwFrame* place = RwFrameCreate();
    RwFrameAddChild(place, skeleton);
    RwClumpSetFrame(clump, place);
    // The head is a child of the skeleton's frame, 1.7 above it, so it follows when that frame
    // moves.
    RwFrame* head = MakeFrameAt(skeleton, {0, 1.7f, 0});
    TagFrame(head, {"head"});
    RwGeometry* geometry = MakeBoxGeometry({0.12f, 0.12f, 0.12f}, {0, 0, 0}, {220, 180, 150, 255});
    AddAtomic(clump, head, geometry);
    // Drops this function's own reference; the atomic holds another, so the geometry lives on with
    // the clump.
    RwGeometryDestroy(geometry);
    if (!WriteModelFile(folder + "/" + modelFile, clump)) return false;
    // Each animation sways wider than the one before, so they can be told apart: Zanna's four turn
    // by 3, 5, 7 and 9 degrees.
    float degrees = 3.0f;
    for (const std::string& anim : anims) {
        // The bone index is ignored. Phase 0.25 gives the full turn one way and 0.75 the other,
        // while 0 and 1 both give none, so a repeated cycle joins without a jump.
        const auto sway = [degrees](int, float phase) {
            return AxisRotation(0, 1, 0, degrees * std::sin(phase * 6.2831853f));
        };
        if (!WriteFileWithFolders(folder + "/" + anim, FigureAnimation(bones, 1.0f, 4, sway))) return false;
        degrees += 2.0f;
    }
    if (!ragdoll) return true;
    RagdollOptions options;
    options.boneCount = 1;
    // The figure has a single bone, so all eleven entries name that same bone's node.
    options.boneIdList.assign(11, (RwUInt32)BoneNodeId(0));
    return WriteFileWithFolders(folder + "/ragdoll.rws", RagdollFile(RagdollDefinition(options)));
}

bool WriteTalkingHead(const std::string& headsFolder, const std::string& name) {
    RwClump* clump = MakePlacementClump({0.0f, 0.0f, 0.0f}, 0.0f);
    RwGeometry* box = MakeBoxGeometry({0.1f, 0.1f, 0.1f}, {0.0f, 0.0f, 0.0f}, {200, 160, 140, 255});
    // Adding the mouth target decides the result: if it fails, neither file is written and the
    // function returns false.
    const bool morphs = box && AddDMorphMouth(box, 0.05f);
    if (box) {
        AddAtomic(clump, RwClumpGetFrame(clump), box);
        RwGeometryDestroy(box);
    }
    return morphs && WriteModelFile(headsFolder + "/" + name + ".dff", clump) &&
           WriteFileWithFolders(headsFolder + "/" + name + ".dma", DmaBytes({{{0.0f, 1.0f, 1.0f, -1}}}));
}

// Voodoo takes two calls on one folder, because its idle and talk animations each go with a model
// file of their own.
bool WriteTalkerModels(const std::string& modelsFolder) {
    return WriteTalkerModelFolder(modelsFolder + "/OrvaneDead", "base.dff", {"idle.anm"}, true) &&
           WriteTalkerModelFolder(modelsFolder + "/Zanna", "base.dff",
                                  {"idle.anm", "talkstart.anm", "talk.anm", "talkend.anm"}, false) &&
           WriteTalkerModelFolder(modelsFolder + "/Boonder", "base.dff",
                                  {"idle.anm", "BoonderTalk.anm", "talkend.anm", "scratchstart.anm", "scratchloop.anm",
                                   "scratchend.anm", "drinkstart.anm", "drinkloop.anm", "drinkend.anm"},
                                  true) &&
           WriteTalkerModelFolder(modelsFolder + "/Voodoo", "actor.dff", {"idle.anm"}, false) &&
           WriteTalkerModelFolder(modelsFolder + "/Voodoo", "talk.dff", {"talk.anm"}, false) &&
           WriteTalkingHead(modelsFolder + "/Heads", "Zanna");
}

bool WriteTalkerPlacements(const std::string& levelsFolder) {
    const struct {
        const char* path;
        RwV3d position;
        float heading;
    } placements[] = {{"Level0/Objects/Orvane/orvane.dff", {4, 0, 12}, 90},
                      {"Level0/Objects/Boonder/boonder.dff", {-6, 0, 14}, 180},
                      {"Level0/Objects/Voodoo/voodoo.dff", {12, 0, -8}, 270},
                      {"Level1/Objects/Trailer/Zanna/zanna.dff", {0, 0, 4}, 180},
                      {"Level1/Objects/Trailer/Boonder/boonder.dff", {-8, 0, -2}, 180}};
    // A new placement clump is made for each row, with the heading given in degrees.
    for (const auto& p : placements) {
        if (!WriteModelFile(levelsFolder + "/" + p.path, MakePlacementClump(p.position, p.heading))) return false;
    }
    return true;
}

// The names are collected first and written in that order, so the order sets the pitch:
// "events/zannabody0.wav" gets 220 Hz, "voodoo/voice0.wav" 235 Hz and "events/zannabody1.wav" 250
// Hz.
bool WriteTalkerSounds(const std::string& soundsFolder) {
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back("events/zannabody" + std::to_string(i) + ".wav");
        files.push_back("voodoo/voice" + std::to_string(i) + ".wav");
    }
    for (const char* f :
         {"events/tobrindrink.wav", "events/boonderbody0.wav", "events/boonderbody1.wav", "events/boonderrand0.wav"})
        files.push_back(f);
    // Three sets of six names follow the 14 files above, so "zombie/idle1.smx" sounds at 220 + 14
    // * 15 = 430 Hz. The .smx files are written by the same tone writer as the .wav files.
    for (const char* set : {"zombie", "zombiem", "zombief"})
        for (const char* f : {"idle1.smx", "idle2.smx", "attack.smx", "attack2.smx", "defend.smx", "defend2.smx"})
            files.push_back(std::string(set) + "/" + f);
    double hz = 220.0;
    for (const std::string& file : files) {
        if (!WriteToneFile(soundsFolder + "/" + file, 0.3, hz)) return false;
        hz += 15.0;
    }
    return true;
}
