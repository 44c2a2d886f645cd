/*
 * Builds animated signs from the models in a folder and plays their numbered textures as a loop.
 * Creation loads the clump, reads the frames through the global image search path, puts that path
 * back and remembers one material of the clump. Update turns the elapsed time into a frame index
 * and swaps the texture on that material when the index changes. The sign gives back its frame
 * textures when it is destroyed, while the material belongs to the clump's geometry.
 */
#include "game/level/props/procedural.h"

#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_texture.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/actor.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"

BW_DEFINE_TYPE(PROCEDURAL, "PROCEDURAL", nullptr, OBJECT::StaticType());

namespace {

constexpr float PROCEDURAL_MASS = 10.0f;
constexpr uint8_t ATOMIC_RENDER_ONLY = 4;

// Replaces the atomic's flags with the render bit alone, which leaves the collision-test bit
// clear: the sign is drawn but collision queries pass it by.
RwAtomic* SignRenderOnlyCB(RwAtomic* atomic, void*) {
    RwAtomicSetFlags(atomic, ATOMIC_RENDER_ONLY);
    return atomic;
}

// The image search path is global to the engine, so it must go back to the common textures folder
// once a sign has read its frames, or later texture reads would look in the sign folder.
void SetTexturesFolderPath() {
    char path[1024];
    std::snprintf(path, sizeof(path), "%s\\", g_Manager ? g_Manager->texturesFolder : "");
    RwImageSetPath(path);
}

}  // namespace

PROCEDURAL::PROCEDURAL(SCENE* owner)
    : OBJECT(owner),
      frameCount(0),
      material(nullptr),
      currentFrame(0),
      time(0.0f),
      framesPerSecond(PROCEDURAL_FRAMES_PER_SECOND),
      cycleLength(0.0f),
      reserved{0, 0} {
    clump = nullptr;
    frame = nullptr;
    mass = PROCEDURAL_MASS;
}

// The base teardown comes first, then the textures. RwTextureDestroy gives up one reference,
// matching the one each successful read obtained.
PROCEDURAL::~PROCEDURAL() {
    OBJECT::Destroy();
    for (int i = 0; i < frames.count; ++i)
        if (frames.data[i]) RwTextureDestroy(frames.data[i]);
    frames.Free();
    Log("Destroyed Procedural Object %i", listIndex);
}

int32_t PROCEDURAL::CreateFromModel(const char* textureFolder, const char* path, const char* signName) {
    if (!path || !textureFolder || !signName) return 0;
    clump = LoadClump(path, 1, 0);
    if (!clump) return 0;
    std::snprintf(name, sizeof(name), "%s", path);
    std::snprintf(folder, sizeof(folder), "%s", textureFolder);
    if (scene && scene->world) RwWorldAddClump(scene->world, clump);
    frame = RwClumpGetFrame(clump);
    collidable = 0;
    visible = 1;
    enabled = 1;
    RwClumpForAllAtomics(clump, SignRenderOnlyCB, nullptr);

    char mapLog[1100];
    std::snprintf(mapLog, sizeof(mapLog), "%sA", textureFolder);
    Log("Load map %s", mapLog);
    // The frames are the sign's name followed by 0, 1, 2 ... up to the first that does not
    // read: reading the bare name again and again would never end.
    RwImageSetPath(textureFolder);
    // A gap ends the sequence: with Neon0, Neon1 and Neon3 present, two frames are loaded. A sign
    // with no frames is still created and simply stays still.
    for (int i = 0; i < PROCEDURAL_MAX_FRAMES; ++i) {
        char frameName[300];
        std::snprintf(frameName, sizeof(frameName), "%s%i", signName, i);
        RwTexture* texture = RwTextureRead(frameName, nullptr);
        if (!texture) break;
        Log("Load %s", frameName);
        // A texture that could not be stored would not be released by the destructor, so it is
        // given up here.
        if (!frames.Add(&texture)) {
            RwTextureDestroy(texture);
            break;
        }
    }
    SetTexturesFolderPath();
    frameCount = frames.count;
    framesPerSecond = PROCEDURAL_FRAMES_PER_SECOND;
    Log("Anim Frames Per Second %.2f", framesPerSecond);
    // In seconds: 12 frames at 8 per second last 1.5. With no frames it is 0, and Update returns
    // before using it.
    cycleLength = static_cast<float>(frameCount) / framesPerSecond;
    Log("Anim Frames Per Second %.2f %i %.2f", framesPerSecond, frameCount, cycleLength);

    RwAtomic* first = GetFirstAtomic(clump);
    RwGeometry* geometry = first ? RwAtomicGetGeometry(first) : nullptr;
    material = geometry && geometry->matList.numMaterials > 0 ? geometry->matList.materials[0] : nullptr;
    if (!material) Log("NO MATERIAL");
    // Frame 0 counts as current without being applied, so the sign shows its model's own texture
    // until the index first changes.
    currentFrame = 0;
    time = 0.0f;
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    AddToUpdateList(1);
    Log("Created Procedural Object %s", path);
    return 1;
}

int32_t PROCEDURAL::Update(float dt) {
    if (!enabled) return 1;
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    // Without this test a sign with no frames would loop forever below, since subtracting 0 never
    // brings the index under the count.
    if (frameCount <= 0) return 1;
    time += dt;
    int32_t next = static_cast<int32_t>(time * framesPerSecond);
    // Takes whole cycles off both index and time, keeping the remainder so the rhythm does not
    // drift. With 12 frames, a time of 1.6 gives index 12, which becomes 0 with 0.1 seconds left
    // over.
    while (next >= frameCount) {
        next -= frameCount;
        time -= cycleLength;
    }
    if (next != currentFrame && next >= 0 && next < frames.count && frames.data[next] && material)
        RwMaterialSetTexture(material, frames.data[next]);
    currentFrame = next;
    return 1;
}

int CreateProceduralObjects(SCENE* scene, const char* objectFolder) {
    Log("Loading Procedural Objects");
    if (!objectFolder) objectFolder = "";
    char textureFolder[2048];
    std::snprintf(textureFolder, sizeof(textureFolder), "%sAnimatedSign\\Textures\\", objectFolder);
    RwImageSetPath(textureFolder);
    char pattern[2048];
    std::snprintf(pattern, sizeof(pattern), "%sAnimatedSign\\*.dff", objectFolder);
    struct Scan {
        SCENE* scene;
        const char* objectFolder;
        const char* textureFolder;
    } scan = {scene, objectFolder, textureFolder};
    // The lambda captures nothing so that it can convert to a plain function pointer; what it
    // needs travels through the data pointer. The Scan can live on the stack because the walk ends
    // before this function returns.
    const PlacementVisitor visit = [](const char* fileName, void* data) {
        const auto* s = static_cast<const Scan*>(data);
        char path[2048], signName[260];
        std::snprintf(path, sizeof(path), "%sAnimatedSign\\%s", s->objectFolder, fileName);
        // The name keeps its case: the frame textures are read by it.
        const size_t cut = std::strcspn(fileName, "0123456789.");
        // Cuts at the first digit or dot: "Neon2.dff" gives "Neon", whose frames are then Neon0,
        // Neon1 and so on.
        std::snprintf(signName, sizeof(signName), "%.*s", static_cast<int>(cut), fileName);
        auto* sign = new PROCEDURAL(s->scene);
        if (sign->CreateFromModel(s->textureFolder, path, signName))
            sign->kind = OBJECT_KIND_PROCEDURAL;
        else
            delete sign;
    };
    // Counts files found, not signs made, so the result is 1 even if no file could be turned into
    // a sign.
    return ForEachPlacementFile(pattern, visit, &scan) > 0 ? 1 : 0;
}
