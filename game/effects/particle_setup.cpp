/*
 * Builds, draws and tears down the effects layer. SetupParticles loads the texture sets and
 * reticle icons, reads the definitions and creates the indexed systems and single effects; the
 * per-frame update works on these, and RenderParticles then draws them in a fixed order.
 * ShutdownParticles releases them all. The global tables are the shared state, and a null entry
 * means that item could not be made, so users test for it. Image loading depends on the global
 * image path, which must be set before each group of reads.
 */
#include "game/effects/particle_setup.h"

#include <cstdio>
#include <initializer_list>
#include <new>

#include "app/log.h"
#include "app/manager.h"
#include "app/ui/image_2d.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_texture.h"
#include "game/effects/coronas.h"
#include "game/effects/effect_draw.h"
#include "game/effects/effect_index.h"
#include "game/effects/effect_system.h"
#include "game/effects/flare_effects.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_emitter.h"
#include "game/effects/skidmarks.h"
#include "game/level/dynamic_light_manager.h"
#include "game/level/scene.h"

RwTexture* gPartiSetTextures[PARTICLE_TEXTURE_SETS];
// The rasters belong to the textures at the same index and are kept only for quick access.
RwRaster* gPartiSetRasters[PARTICLE_TEXTURE_SETS];
RwTexture* gDecalSetTextures[DECAL_TEXTURE_SETS];
RwRaster* gDecalSetRasters[DECAL_TEXTURE_SETS];
TargetIcon* gTargetIcons[TARGET_ICON_COUNT];
float gParticleFrameTime = 0.0f;

namespace {

// Reads "<format with i>" into the tables; logs and leaves both null when it fails.
void ReadTextureSet(const char* format, int i, RwTexture** texture, RwRaster** raster) {
    char name[64];
    std::snprintf(name, sizeof(name), format, i);
    *texture = RwTextureRead(name, nullptr);
    // A texture without a raster cannot be drawn, so it is given up; both tables then hold null
    // together, and testing one is enough.
    if (*texture && !RwTextureGetRaster(*texture)) {
        RwTextureDestroy(*texture);
        *texture = nullptr;
    }
    *raster = *texture ? RwTextureGetRaster(*texture) : nullptr;
    if (!*texture) Log("Couldn't load particle texture set %i", i);
}

// Loads frames "<format>" (n, j) for j = 0.. until the first missing one; the count.
int LoadIconFrames(const char* format, int n, PointerArray<Image2D*>* frames) {
    int count = 0;
    for (int j = 0; j < TARGET_ICON_MAX_FRAMES; ++j) {
        char name[64];
        std::snprintf(name, sizeof(name), format, n, j);
        Image2D* frame = CreateImage2D(name);
        // Numbering must have no gaps: with frames 0, 1 and 3 present, the result is 2 and frame 3
        // is not looked at.
        if (!frame) break;
        if (!frames->Add(&frame)) {
            // The list did not take the frame, so it must be destroyed here. The count thus equals
            // the number of frames in the list.
            DestroyImage2D(frame);
            break;
        }
        ++count;
    }
    return count;
}

TargetIcon* CreateTargetIcon(int n) {
    void* block = RwCalloc(1, sizeof(TargetIcon), 0);
    if (!block) return nullptr;
    // RwCalloc returns raw memory, but the icon contains arrays that need constructing.
    // DestroyTargetIcon mirrors this with a destructor call followed by RwFree.
    auto* icon = new (block) TargetIcon{};
    icon->rate = 1.0f;
    char name[64];
    std::snprintf(name, sizeof(name), "Target%i", n);
    icon->normalImage = CreateImage2D(name);
    // Numbered frames are looked for only when there is no still image. For icon 3 that means
    // "Target3" first, then "Target3-0", "Target3-1" and so on.
    if (!icon->normalImage) {
        icon->normalFrameCount = LoadIconFrames("Target%i-%i", n, &icon->normalFrames);
        if (icon->normalFrameCount > 0) icon->animated = 1;
        // The duration follows from the frames actually found, so each frame gets the same time
        // whatever their number.
        icon->normalDuration = static_cast<float>(icon->normalFrameCount) * TARGET_ICON_FRAME_TIME;
        // Nothing to show: the locked images are not tried.
        if (icon->normalFrameCount == 0) return icon;
    }
    std::snprintf(name, sizeof(name), "TargetLocked%i", n);
    icon->lockedImage = CreateImage2D(name);
    if (!icon->lockedImage) {
        icon->lockedFrameCount = LoadIconFrames("TargetLocked%i-%i", n, &icon->lockedFrames);
        if (icon->lockedFrameCount > 0) icon->animated = 1;
        icon->lockedDuration = static_cast<float>(icon->lockedFrameCount) * TARGET_ICON_FRAME_TIME;
    }
    return icon;
}

void DestroyFrames(PointerArray<Image2D*>* frames) {
    // The array holds only pointers, so the images must go before it is freed.
    for (int i = frames->count - 1; i >= 0; --i)
        DestroyImage2D(frames->data[i]);
    frames->Free();
}

void DestroyTargetIcon(TargetIcon* icon) {
    DestroyImage2D(icon->normalImage);
    DestroyImage2D(icon->lockedImage);
    DestroyFrames(&icon->normalFrames);
    DestroyFrames(&icon->lockedFrames);
    icon->~TargetIcon();
    RwFree(icon);
}

void ReleaseTextureTable(RwTexture** textures, RwRaster** rasters, int count) {
    for (int i = 0; i < count; ++i) {
        // RwTextureDestroy also releases the texture's hold on its raster, so the raster entries
        // are only set to null.
        if (textures[i]) RwTextureDestroy(textures[i]);
        textures[i] = nullptr;
        rasters[i] = nullptr;
    }
}

}  // namespace

void SetEffectImagePath(const char* sub) {
    char path[1024];
    std::snprintf(path, sizeof(path), "%s\\%s\\", g_Manager ? g_Manager->texturesFolder : "", sub);
    // The image path is global to the library and stays in force for later reads until it is set
    // again.
    RwImageSetPath(path);
}

int SetupParticles(SCENE* scene) {
    Log("Particle setup");
    FillAtlasCells();
    for (int i = 0; i < PARTICLE_TEXTURE_SETS; ++i) {
        SetEffectImagePath("particles");
        ReadTextureSet("partiset%i", i, &gPartiSetTextures[i], &gPartiSetRasters[i]);
    }
    for (int i = 0; i < DECAL_TEXTURE_SETS; ++i) {
        SetEffectImagePath("particles");
        ReadTextureSet("decal%i", i, &gDecalSetTextures[i], &gDecalSetRasters[i]);
    }
    SetEffectImagePath("Interface");
    // An icon that could not be allocated leaves null in its slot, which UpdateTargetIcon treats
    // as no reticle.
    for (int n = 0; n < TARGET_ICON_COUNT; ++n)
        gTargetIcons[n] = CreateTargetIcon(n);
    ReadParticleDefs();
    gCoronaAlwaysOn = 1;
    // Every index keeps its number: a system that cannot be made leaves its row null.
    for (int i = 0; i < EFFECT_SYSTEM_COUNT; ++i) {
        // An index without a factory of its own gets the base system. A null result is added as
        // well: if system 7 fails, system 8 still lands in row 8.
        EffectSystemFactory factory = gEffectSystemFactories[i] ? gEffectSystemFactories[i] : CreateIndexedBaseSystem;
        EffectSystem* system = factory(scene, i);
        // A system the list did not take has no owner, so it is deleted at once.
        if (!gEffectSystems.Add(&system) && system) delete system;
    }
    // Both flares are created below but are neither tracked nor drawn until their flag is set.
    gSunFlareActive = 0;
    gLighthouseActive = 0;
    gDynamicLights = new (std::nothrow) DynamicLightManager(scene);
    gSunFlare = new SunFlareEffect(scene);
    gLighthouseFlare = new LighthouseFlareEffect(scene);
    gSkidmarks = new Skidmarks(scene);
    gCoronas = new Coronas(scene);
    return 1;
}

int ShutdownParticles() {
    for (EffectSystem** singleton : {&gCoronas, &gSunFlare, &gLighthouseFlare, &gSkidmarks}) {
        // Deleting through the base pointer requires a virtual destructor in EffectSystem. Null is
        // allowed by delete, so a partial setup can be shut down too.
        delete *singleton;
        *singleton = nullptr;
    }
    delete gDynamicLights;
    gDynamicLights = nullptr;
    ReleaseTextureTable(gPartiSetTextures, gPartiSetRasters, PARTICLE_TEXTURE_SETS);
    ReleaseTextureTable(gDecalSetTextures, gDecalSetRasters, DECAL_TEXTURE_SETS);
    // Emitters refer to definitions by index, so they go first.
    DestroyEmitters();
    DestroyParticleDefs();
    for (int i = gEffectSystems.count - 1; i >= 0; --i) {
        EffectSystem* system = gEffectSystems.data[i];
        // The row leaves the list before the delete, so nothing run by the destructor can find the
        // dying system there.
        gEffectSystems.RemoveAt(i);
        delete system;
    }
    gEffectSystems.Free();
    EffectFreeShownQuads();
    // The loop variable is a reference to the pointer, so the assignment clears the table itself.
    for (TargetIcon*& icon : gTargetIcons) {
        if (icon) DestroyTargetIcon(icon);
        icon = nullptr;
    }
    return 1;
}

int RenderParticles() {
    EffectSetState(rwRENDERSTATETEXTUREFILTER, EFFECT_FILTER_LINEAR);
    // Translucent surfaces must not write depth, or those drawn first would hide others behind
    // them. Depth writing is turned on again before the overlays.
    EffectSetState(rwRENDERSTATEZWRITEENABLE, EFFECT_STATE_OFF);
    EffectSetState(rwRENDERSTATEVERTEXALPHAENABLE, EFFECT_STATE_ON);
    // The order matters because blended surfaces do not sort themselves: skid marks come first and
    // coronas last, over the particles.
    if (gSkidmarks) gSkidmarks->Render();
    if (gSunFlareActive && gSunFlare) gSunFlare->Render();
    for (int i = gEffectSystems.count - 1; i >= 0; --i) {
        if (gEffectSystems.data[i]) gEffectSystems.data[i]->Render();
    }
    for (int i = gParticleDefs.count - 1; i >= 0; --i) {
        if (gParticleDefs.data[i]->particles.count > 0) ParticleDefRender(i);
    }
    if (gCoronas) gCoronas->Render();
    EffectSetState(rwRENDERSTATEVERTEXALPHAENABLE, EFFECT_STATE_OFF);
    EffectSetState(rwRENDERSTATEZWRITEENABLE, EFFECT_STATE_ON);
    // The flares' screen overlays, over the finished picture.
    if (gSunFlareActive && gSunFlare) static_cast<SunFlareEffect*>(gSunFlare)->RenderOverlay();
    // The lighthouse flare draws only an overlay, so it has no Render call in the pass above.
    if (gLighthouseActive && gLighthouseFlare) static_cast<LighthouseFlareEffect*>(gLighthouseFlare)->RenderOverlay();
    return 1;
}
