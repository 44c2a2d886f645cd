/*
 * Feeds new particles into the effects from two lists of emitters and runs the per-frame step of
 * the effects layer. UpdateParticles counts gEmissionTimer down; once it is below zero,
 * TickEmitter handles the entries of gEmitters and TickAttached those of gAttachedEmitters.
 * Entries emit by writing a place and direction into a shared particle definition and spawning
 * from it, or by calling a SpawnEffect function. Systems, definitions, lights and flares advance
 * whether or not the frame ticked. The lists own their entries, but the frames and flag words
 * these point to belong to others, so RemoveEmittersOfFrame must run before a frame goes.
 */
#include "game/effects/particle_emitter.h"

#include <cstring>
#include <initializer_list>

#include "app/ui/image_2d.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_world.h"
#include "game/effects/effect_index.h"
#include "game/effects/effect_link.h"
#include "game/effects/flare_effects.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_setup.h"
#include "game/level/dynamic_light_manager.h"
#include "game/level/level_link.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "game/level/vec3.h"
#include "platform/crt/crt.h"

PointerArray<ParticleEmitter*> gEmitters{6};
PointerArray<ParticleEmitter*> gAttachedEmitters{6};
// At a density above zero this start value makes the first update a tick: zero is not below zero,
// so nothing is reloaded, and subtracting dt turns it negative.
float gEmissionTimer = 0.0f;
Image2D* g_TargetIcon = nullptr;
float gTargetIconTimer = 0.0f;
int gLastTargetIcon = EFFECT_NO_ICON;

namespace {

constexpr float NO_DENSITY_INTERVAL = 1.0f;
constexpr float ROOF_REACH = 100.0f;
constexpr float STEER_SPEED_SHARE = 0.1f;
constexpr float STEER_LIFT = 0.35f;
constexpr float TOWARDS_CAMERA = 0.5f;
constexpr int JITTER_STEPS = 100;
constexpr int JITTER_CENTRE = 50;
// A roll of 0 to 99 times this step gives a shift of 0 to 0.0495 units.
constexpr float JITTER_STEP = 0.0005f;
// TickEmitter tests this with <=, so a negative value in a definition counts as unattached too.
constexpr int ATTACHED_NONE = 0;
constexpr int ATTACHED_FRAME = 1;
constexpr int ATTACHED_POINT_ONLY = 2;

void RemoveEmitterAt(PointerArray<ParticleEmitter*>* list, int i) {
    // The pointer is taken first, because after RemoveAt the index may hold another entry or lie
    // past the end. Only the entry itself is freed; its frame, intensity and flag pointers are
    // borrowed.
    ParticleEmitter* emitter = list->data[i];
    list->RemoveAt(i);
    RwFree(emitter);
}

void FreeList(PointerArray<ParticleEmitter*>* list) {
    // Going from the end down keeps the indices still to be visited valid while entries are
    // removed.
    for (int i = list->count - 1; i >= 0; --i)
        RemoveEmitterAt(list, i);
    list->Free();
}

// The point moved by less than 0.05 on each axis in a random direction.
RwV3d Jittered(RwV3d point) {
    RwV3d dir;
    // Each component is a whole number from -50 to 49, so all three can be zero; that vector has
    // no direction and is returned early instead of being normalised.
    dir.x = static_cast<float>(crt_rand() % JITTER_STEPS - JITTER_CENTRE);
    dir.y = static_cast<float>(crt_rand() % JITTER_STEPS - JITTER_CENTRE);
    dir.z = static_cast<float>(crt_rand() % JITTER_STEPS - JITTER_CENTRE);
    if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f) return point;
    RwV3dNormalize(&dir, &dir);
    // Each axis rolls its own distance. With a raw direction of (30, 0, -40), normalised to (0.6,
    // 0, -0.8), a roll of 80 for x adds 80 * 0.0005 * 0.6 = 0.024.
    point.x += static_cast<float>(crt_rand() % JITTER_STEPS) * JITTER_STEP * dir.x;
    point.y += static_cast<float>(crt_rand() % JITTER_STEPS) * JITTER_STEP * dir.y;
    point.z += static_cast<float>(crt_rand() % JITTER_STEPS) * JITTER_STEP * dir.z;
    return point;
}

// A null pointer counts as not cleared, so an emitter without an owner word is never paused or
// ended by this test.
bool WordCleared(const int32_t* word) { return word && *word == 0; }

// The frame's world position, or the fallback when the emitter follows no frame.
RwV3d FramePositionOr(RwFrame* frame, const RwV3d& fallback) {
    return frame ? RwFrameGetWorldMatrix(frame)->pos : fallback;
}

// Whether a roof lies within reach above the point in the scene's main world.
bool RoofAbove(SCENE* scene, const RwV3d& point) {
    RwWorld* world = scene ? scene->world : nullptr;
    // Without a scene or world there is no roof to find, and the rain goes on.
    if (!world) return false;
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = point;
    line.t.line.end = {point.x, point.y + ROOF_REACH, point.z};
    // The distance is a fraction of the line, so it starts at 1.0, the far end, and stays there
    // when nothing is hit. A roof 25 units up on the 100 unit line gives 0.25.
    ClosestHit hit = {1.0f, {}, {}};
    RwCollisionWorldForAllIntersections(world, &line, ClosestHitCallback, &hit);
    return hit.distance < 1.0f;
}

// One bleeding entry (kinds 30 and 48) in a tick; true when it ends.
bool Bleed(ParticleEmitter* e) {
    bool ends;
    if (gParticleDensity > 0.0f) {
        e->timer -= EMISSION_INTERVAL / gParticleDensity + gEmissionTimer;
        ends = e->timer < 0.0f;
    } else {
        // With no density the countdown is unbounded: the entry ends after this tick.
        ends = true;
    }
    RwV3d point;
    float speed = 1.0f;
    if (e->type == EMITTER_KIND_BLEEDING) {
        // For kind 30 a cleared owner word ends the bleeding; kind 48 ends on its second word
        // instead and uses the owner word to switch steering on. The drops of the ending tick are
        // still spawned below.
        ends = ends || WordCleared(e->ownerFlag);
        if (e->frame) {
            const RwMatrix* w = RwFrameGetWorldMatrix(e->frame);
            // Only the offset along the frame's own up axis is used, so the wound keeps its height
            // on a body that leans or falls.
            point = Vec3Add(w->pos, Vec3Scaled(w->up, e->offset.y));
        } else {
            point = e->position;
        }
    } else {
        ends = ends || WordCleared(e->secondFlag);
        point = FramePositionOr(e->frame, e->position);
        if (WordCleared(e->ownerFlag)) {
            // With its owner word cleared the drops follow the controlled object's push.
            RwV3d force = EffectLinkForceAccumulator(EffectLinkControlledObject());
            // A push of length 20 along x gives speed 20 * 0.1 + 1 = 3. The length must be read
            // before the vector is normalised.
            speed = RwV3dLength(&force) * STEER_SPEED_SHARE + 1.0f;
            RwV3dNormalize(&force, &force);
            force.y += STEER_LIFT;
            // The lift makes the vector longer than one, hence the second normalisation: (1, 0.35,
            // 0) becomes about (0.94, 0.33, 0). The result is stored in the entry, so later drops
            // keep it if steering stops.
            RwV3dNormalize(&e->direction, &force);
        }
    }
    SpawnEffect7(&e->direction, &point, EMITTER_KIND_BLEEDING, speed, &e->colour, 1.0f);
    return ends;
}

// One entry of the emitter list in a tick; true when it ends.
bool TickEmitter(ParticleEmitter* e, SCENE* scene, const RwV3d& camera, float dt) {
    e->timer -= EMISSION_INTERVAL + dt;
    // The bleeding kinds go first because the owner word test further down would merely pause
    // them, while Bleed gives that word other meanings.
    if (e->type == EMITTER_KIND_BLEEDING || e->type == EMITTER_KIND_BLEEDING_STEERED) {
        // With blood turned off the entry is dropped, not paused, so it does not resume when blood
        // is turned on again.
        if (!(gBloodAmount > 0.0f)) return true;
        return Bleed(e);
    }
    // A cleared owner word silences the emitter but keeps it in the list, so it emits again once
    // the word is set.
    if (WordCleared(e->ownerFlag)) return false;
    if (e->type == EMITTER_KIND_EXHAUST) {
        if (ParticleDef* d = ParticleDefAt(EMITTER_KIND_EXHAUST)) {
            // The definition is shared by all emitters of its kind, so each one writes its own
            // frame immediately before spawning.
            d->frame = e->frame;
            ParticleDefSpawn(EMITTER_KIND_EXHAUST);
        }
    } else if (e->type == EMITTER_KIND_FLARE_SMOKE) {
        // The second word is a veto that counts only when there is an owner word as well: smoke
        // needs the owner word non-zero and the second word zero.
        if (e->ownerFlag && e->secondFlag && *e->secondFlag != 0) return false;
        ParticleDef* d = ParticleDefAt(EMITTER_KIND_FLARE_SMOKE);
        if (!d || !e->frame) return false;
        const RwV3d f = RwFrameGetWorldMatrix(e->frame)->pos;
        // This vector points from the camera to the frame, so the negative scale pulls the smoke
        // half a unit towards the viewer. With the camera at x = 0 and the frame at x = 10, it is
        // emitted at x = 9.5.
        RwV3d towards = {f.x - camera.x, f.y - camera.y, f.z - camera.z};
        RwV3dNormalize(&towards, &towards);
        d->emitPosition = Vec3Add(f, Vec3Scaled(towards, -TOWARDS_CAMERA));
        d->emitDirection = {0.0f, 1.0f, 0.0f};
        // The place and direction above are in world space, so a frame left in the shared
        // definition is cleared.
        d->frame = nullptr;
        ParticleDefSpawn(EMITTER_KIND_FLARE_SMOKE);
    } else if (e->type == EMITTER_KIND_RAIN) {
        // No rain falls under a roof over the controlled object.
        OBJECT* controlled = EffectLinkControlledObject();
        if (controlled && controlled->frame && RoofAbove(scene, RwFrameGetWorldMatrix(controlled->frame)->pos))
            return false;
        // The intensity is read through the pointer in each tick, so its owner can change it at
        // any time; without a pointer it is 0.
        SpawnEffect2(e->frame, nullptr, &e->direction, e->intensity ? *e->intensity : 0.0f, EMITTER_KIND_RAIN);
    } else if (e->type == EMITTER_KIND_GROUND_MIST) {
        SpawnEffect2(e->frame, nullptr, &e->direction, e->intensity ? *e->intensity : 0.0f, EMITTER_KIND_GROUND_MIST);
    } else if (e->kindTag == EMITTER_TAG_BY_ATTACHED) {
        ParticleDef* d = ParticleDefAt(e->type);
        if (!d) return false;
        if (e->frame) {
            // An entry bound to a moving frame (a vehicle's atomic) emits where the frame is
            // now, not where it stood when the entry was made.
            const RwMatrix* w = RwFrameGetWorldMatrix(e->frame);
            e->matrix = *w;
            e->position = w->pos;
            e->direction = w->at;
        }
        // The definition decides how it is fed: by following the frame, by a fixed world place, or
        // by moving its point without a spawn. A value above 2 does nothing.
        if (d->attached == ATTACHED_FRAME) {
            d->frame = e->frame;
            ParticleDefSpawn(e->type);
        } else if (d->attached <= ATTACHED_NONE) {
            d->frame = nullptr;
            d->emitDirection = e->matrix.at;
            d->emitPosition = e->matrix.pos;
            ParticleDefSpawn(e->type);
        } else if (d->attached == ATTACHED_POINT_ONLY) {
            // The definition's own user spawns it; the emitter only moves its point.
            d->emitDirection = e->direction;
            d->emitPosition = e->position;
        }
    } else if (e->systemEmitter == 0) {
        ParticleDef* d = ParticleDefAt(e->type);
        if (!d || !e->frame) return false;
        const RwMatrix* w = RwFrameGetWorldMatrix(e->frame);
        // The offset is measured along the frame's axes, so it turns with the frame. With the
        // frame at (10, 0, 5), right = (0, 0, 1) and up = (0, 1, 0), an offset of (1, 2, 0) gives
        // (10, 2, 6).
        RwV3d point = Vec3Add(w->pos, Vec3Scaled(w->right, e->offset.x));
        point = Vec3Add(point, Vec3Scaled(w->up, e->offset.y));
        point = Vec3Add(point, Vec3Scaled(w->at, e->offset.z));
        d->emitPosition = Jittered(point);
        d->emitDirection = e->direction;
        ParticleDefSpawn(e->type);
    }
    // Kinds 43 and 44 (flame and torch atomics) stay inert: nothing feeds them.
    return false;
}

// One entry of the attached list in a tick; true when it ends.
bool TickAttached(ParticleEmitter* e, const RwV3d& camera, float dt) {
    e->timer -= EMISSION_INTERVAL + dt;
    // Expiry is tested before distance, so a timed emitter also runs out while the camera is far
    // away. Untimed entries ignore the timer, however low it gets.
    if (e->timed && e->timer < 0.0f) return true;
    // The test is a square on the ground plane; height plays no part and the edges are outside.
    // With camera.x = 50, cullX must lie strictly between -50 and 150.
    e->inRange = camera.x - EMITTER_CULL_HALF < e->cullX && e->cullX < camera.x + EMITTER_CULL_HALF &&
                 camera.z - EMITTER_CULL_HALF < e->cullZ && e->cullZ < camera.z + EMITTER_CULL_HALF;
    if (!e->inRange) return false;
    // Here the type is an index into the definitions. Entries from AddLevelEmitter have
    // systemEmitter set to 1 and take the branches below, where a kind other than the two named
    // emits nothing.
    if (e->systemEmitter == 0) {
        ParticleDef* d = ParticleDefAt(e->type);
        if (!d) return false;
        d->frame = nullptr;
        d->emitPosition = Jittered(e->position);
        d->emitDirection = e->direction;
        ParticleDefSpawn(e->type);
    } else if (e->type == EMITTER_KIND_LAMP_FLAME) {
        SpawnEffect14(&e->position, EMITTER_KIND_LAMP_FLAME);
    } else if (e->type == EMITTER_KIND_HYDRANT) {
        SpawnEffect15(&e->matrix, EMITTER_KIND_HYDRANT);
    }
    return false;
}

// The reticle of the controlled object's weapon, animated by its clock.
void UpdateTargetIcon(float dt) {
    OBJECT* controlled = EffectLinkControlledObject();
    int n = EFFECT_NO_ICON;
    if (controlled && (controlled->kind == EFFECT_KIND_PLAYER || controlled->kind == EFFECT_KIND_TRUCK))
        n = EffectLinkReticleIcon(controlled);
    g_TargetIcon = nullptr;
    // The range test keeps a number outside the table from being used as an index; it then means
    // no reticle.
    TargetIcon* icon = n >= 0 && n < TARGET_ICON_COUNT ? gTargetIcons[n] : nullptr;
    if (icon) {
        const bool locked = EffectLinkAimRayHitsCreature() != 0;
        Image2D* image = locked ? icon->lockedImage : icon->normalImage;
        PointerArray<Image2D*>& frames = locked ? icon->lockedFrames : icon->normalFrames;
        const int count = locked ? icon->lockedFrameCount : icon->normalFrameCount;
        const float duration = locked ? icon->lockedDuration : icon->normalDuration;
        g_TargetIcon = image;
        // A still image takes precedence over frames. Testing the duration also prevents a
        // division by zero below.
        if (!image && count > 0 && duration > 0.0f) {
            if (n == gLastTargetIcon) {
                gTargetIconTimer += dt * icon->rate;
                // One subtraction keeps the remainder, so the loop does not drift: 0.41 with a
                // duration of 0.4 goes on from 0.01.
                if (gTargetIconTimer > duration) gTargetIconTimer -= duration;
            } else {
                // A reticle just shown starts on its last frame.
                gTargetIconTimer = duration;
            }
            // The locked animation runs one frame span behind the plain one.
            const float span = gTargetIconTimer / duration * static_cast<float>(count);
            // With 4 frames over 0.4 seconds and the clock at 0.25, span is 2.5: the plain reticle
            // shows frame 2 and the locked one frame 1.
            const int k = EffectTruncate(locked ? span - 1.0f : span);
            Image2D** slot = frames.SlotAt(k);
            g_TargetIcon = slot ? *slot : nullptr;
        }
    }
    // Stored even when no reticle is shown, so one that comes back after a gap restarts its
    // animation.
    gLastTargetIcon = n;
}

}  // namespace

// The zeroes are meaningful defaults: no frame, no flag words, untimed, and systemEmitter 0, which
// makes the type a definition index.
ParticleEmitter* NewParticleEmitter() { return static_cast<ParticleEmitter*>(RwCalloc(1, sizeof(ParticleEmitter), 0)); }

int AddParticleEmitter(ParticleEmitter* emitter, int attached) {
    if (!emitter) return 0;
    if (!(attached ? gAttachedEmitters : gEmitters).Add(&emitter)) {
        // Freeing here lets callers ignore the result without a leak, but they must not touch the
        // emitter after a 0.
        RwFree(emitter);
        return 0;
    }
    return 1;
}

int AddLevelEmitter(const LevelEmitter* request) {
    if (!request) return 0;
    ParticleEmitter* e = NewParticleEmitter();
    if (!e) return 0;
    e->type = request->type;
    e->systemEmitter = 1;
    e->frame = request->frame;
    e->matrix = request->matrix;
    // These pointers are kept and read in later ticks, so the words must outlive the entry.
    // Removal by frame finds the entry only if the request named a frame.
    e->ownerFlag = request->ownerVisible;
    e->secondFlag = request->ownerHidden;
    e->intensity = request->intensity;
    if (request->attached) {
        e->position = request->origin;
        e->direction = request->matrix.at;
        e->cullX = request->origin.x;
        e->cullZ = request->origin.z;
    } else {
        // The emitter-list kinds of the level are the weather, whose origin is its direction.
        e->direction = request->origin;
    }
    return AddParticleEmitter(e, request->attached);
}

void AttachNamedEmitters(const char* name, RwFrame* frame) {
    if (!name || !frame) return;
    const RwMatrix* world = RwFrameGetWorldMatrix(frame);
    for (int i = 0; i < gParticleDefs.count; ++i) {
        // There is no stop at the first match: two definitions with the same name give two
        // emitters at the same place.
        if (std::strcmp(gParticleDefs.data[i]->name, name) != 0) continue;
        ParticleEmitter* e = NewParticleEmitter();
        if (!e) return;
        // The frame itself is not stored, so the emitter stays here when the frame moves, and
        // RemoveEmittersOfFrame does not find it.
        e->matrix = *world;
        e->position = world->pos;
        e->direction = world->at;
        e->cullX = world->pos.x;
        e->cullZ = world->pos.z;
        e->kindTag = EMITTER_TAG_BY_ATTACHED;
        // The type is the position in gParticleDefs, so that list must keep its order while such
        // emitters exist.
        e->type = i;
        AddParticleEmitter(e, 1);
    }
}

// Only the emitter list is searched; attached entries of the same kind stay.
int RemoveEmittersOfType(int type) {
    for (int i = gEmitters.count - 1; i >= 0; --i)
        if (gEmitters.data[i]->type == type) RemoveEmitterAt(&gEmitters, i);
    return 1;
}

int RemoveEmittersOfFrame(RwFrame* frame) {
    // This return matters: a null frame would otherwise match every emitter and particle that
    // follows no frame.
    if (!frame) return 1;
    for (PointerArray<ParticleEmitter*>* list : {&gEmitters, &gAttachedEmitters})
        for (int i = list->count - 1; i >= 0; --i)
            if (list->data[i]->frame == frame) RemoveEmitterAt(list, i);
    for (int d = 0; d < gParticleDefs.count; ++d) {
        ParticleDef* def = gParticleDefs.data[d];
        // A definition keeps the frame of its last spawn after the emitter is gone, so it is
        // cleared separately.
        if (def->frame == frame) def->frame = nullptr;
        if (def->secondFrame == frame) def->secondFrame = nullptr;
        for (int i = def->particles.count - 1; i >= 0; --i)
            if (def->particles.data[i]->frame == frame) ParticleDefRemoveParticle(def, i);
        // Rendering may come before the next update, so the count must not exceed what is left:
        // with 12 drawn and 3 removed it becomes 9.
        def->drawCount = def->drawCount < def->particles.count ? def->drawCount : def->particles.count;
    }
    return 1;
}

void DestroyEmitters() {
    FreeList(&gEmitters);
    FreeList(&gAttachedEmitters);
}

int UpdateParticles(SCENE* scene, float dt) {
    // 1. The emission tick.
    if (gParticleDensity > 0.0f) {
        // The timer is reloaded in the frame after a tick, and the overshoot is dropped. At
        // density 1 and dt 0.016 it runs 0.084, 0.068 and so on to -0.012, a tick in the seventh
        // frame.
        if (gEmissionTimer < 0.0f) gEmissionTimer = EMISSION_INTERVAL / gParticleDensity;
        gEmissionTimer -= dt;
    } else {
        // The timer is set afresh each frame, so with no density a tick comes only when a single
        // frame lasts over a second.
        gEmissionTimer = NO_DENSITY_INTERVAL - dt;
    }
    const bool tick = gEmissionTimer < 0.0f;

    // 2, 3. The camera and the billboard tables.
    RwCamera* camera = scene ? scene->camera : nullptr;
    RwFrame* cameraFrame = camera ? RwCameraGetFrame(camera) : nullptr;
    const RwMatrix* cameraMatrix = cameraFrame ? RwFrameGetMatrix(cameraFrame) : nullptr;
    // Without a camera the attached emitters are culled around the world origin.
    const RwV3d cameraPosition = cameraMatrix ? cameraMatrix->pos : RwV3d{0.0f, 0.0f, 0.0f};
    UpdateBillboards(cameraMatrix, dt);

    // 4. The reticle.
    UpdateTargetIcon(dt);

    // 5. The emitters, in a tick only.
    if (tick) {
        for (int i = gEmitters.count - 1; i >= 0; --i) {
            // Entries are handled by calls that may shorten the list, so the index is checked
            // again before use.
            if (i >= gEmitters.count) continue;
            if (TickEmitter(gEmitters.data[i], scene, cameraPosition, dt)) RemoveEmitterAt(&gEmitters, i);
        }
        for (int i = gAttachedEmitters.count - 1; i >= 0; --i) {
            if (i >= gAttachedEmitters.count) continue;
            if (TickAttached(gAttachedEmitters.data[i], cameraPosition, dt)) RemoveEmitterAt(&gAttachedEmitters, i);
        }
    }

    // 6. Every indexed system.
    gParticleFrameTime = dt;
    for (int i = gEffectSystems.count - 1; i >= 0; --i)
        if (gEffectSystems.data[i]) gEffectSystems.data[i]->Update(dt);

    // 7. Every definition.
    for (int i = gParticleDefs.count - 1; i >= 0; --i) {
        ParticleDef* def = gParticleDefs.data[i];
        // Set for definitions without particles too, so none keeps a camera frame from an earlier
        // update.
        def->viewFrame = cameraFrame;
        if (def->particles.count > 0) ParticleDefUpdate(i);
        // Taken after the update, which can change the number of particles.
        def->drawCount = def->particles.count;
    }

    // 8. The dynamic lights and the skid marks.
    if (gDynamicLights) gDynamicLights->Update(dt);
    if (gSkidmarks) gSkidmarks->Update(dt);

    // 9. The flares.
    if (gSunFlareActive && gSunFlare) static_cast<SunFlareEffect*>(gSunFlare)->Track(cameraMatrix, dt);
    if (gLighthouseActive && gLighthouseFlare)
        static_cast<LighthouseFlareEffect*>(gLighthouseFlare)->Track(cameraMatrix, dt);
    return 1;
}
