/*
 * Keeps the table of particle definitions that is read from Particles.dat in the current folder,
 * and can write many of its values back. ReadParticleDefs adds one definition per numbered
 * section, and spawning, updating and drawing then go by table index through the function pointers
 * held in each definition. The raster table and the size and speed scales must be set before
 * reading, because their values are copied or multiplied into the definitions. The editor
 * functions at the end work on the selected definition and refresh filled texture coordinates when
 * a cell setting changes.
 */
#include "game/effects/particle_def.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/log.h"
#include "engine/core/rw_memory.h"
#include "game/effects/particle_setup.h"
#include "platform/crt/crt.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_profile.h"

// The table holds owning pointers: DestroyParticleDefs deletes what ReadParticleDefs allocated.
PointerArray<ParticleDef*> gParticleDefs{6};
// An index rather than a pointer, looked up again on each editor call, so it keeps no address of a
// freed definition.
int gSelectedParticleDef = 0;

namespace {

constexpr const char* PARTICLES_FILE = "%s\\Particles.dat";
constexpr const char* SECTION_FORMAT = "Particle%i";
constexpr int PATH_SIZE = 260;
constexpr int VALUE_SIZE = 16;     // values are read as at most 15 characters
constexpr int8_t END_MARKER = -1;  // "SpawnNumber" 255 (or -1) ends the file
constexpr float STREAK_FACTOR = 0.06f;
constexpr int LAST_CELL = EFFECT_ATLAS_CELLS - 1;
constexpr float EDITOR_SPEED_STEP = 0.1f;
constexpr float FEW_PARTICLES_BELOW = 2.0f;
constexpr float SOME_PARTICLES_BELOW = 6.0f;

// Forms "<current folder>\Particles.dat"; false when the folder cannot be had.
bool ParticlesPath(char* path) {
    char folder[PATH_SIZE];
    // GetCurrentDirectoryA returns 0 on failure and the needed size when the buffer is too small,
    // so both cases are refused.
    const DWORD length = GetCurrentDirectoryA(sizeof(folder), folder);
    if (length == 0 || length >= sizeof(folder)) return false;
    // The file part adds 14 characters. A folder of 245 characters makes a path of 259, which fits
    // with its terminator; one of 246 makes 260 and is refused rather than cut short.
    return crt_snprintf(path, PATH_SIZE, PARTICLES_FILE, folder) < PATH_SIZE;
}

// Reads keys of one section by name. The fallbacks are text, so a default goes through the same
// conversion as a value from the file. The path is only borrowed and must outlive the reader.
struct Reader {
    const char* path;
    char section[32];
    void Text(const char* key, const char* fallback, char* out, DWORD size) const {
        GetPrivateProfileStringA(section, key, fallback, out, size, path);
    }
    // The fallback serves a missing key only. A key that is present but holds no number converts
    // to 0.
    int Int(const char* key, const char* fallback) const {
        char value[VALUE_SIZE];
        Text(key, fallback, value, sizeof(value));
        return crt_atoi(value);
    }
    float Real(const char* key, const char* fallback) const {
        char value[VALUE_SIZE];
        Text(key, fallback, value, sizeof(value));
        return static_cast<float>(crt_atof(value));
    }
};

RwV3d Difference(const RwV3d& a, const RwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The frame count of the animation, lastAnimatedTexture - uvIndex + 1, kept in range.
int32_t FrameCountOf(const ParticleDef* def) {
    // The sum is done in 64 bits because a last texture of INT32_MAX with a negative uvIndex would
    // overflow 32. Cells 4 to 7 give 7 - 4 + 1 = 4 frames.
    const int64_t count = static_cast<int64_t>(def->lastAnimatedTexture) - def->uvIndex + 1;
    return static_cast<int32_t>(count > INT32_MAX ? INT32_MAX : count);
}

// Reads the keys of one section into the definition, in the file's order.
void FillFromFile(ParticleDef* def, const Reader& in, int index) {
    in.Text("Name", "Default", def->name, sizeof(def->name));
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    for (char* c = def->name; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    // Channels keep only the low eight bits of the number, so 300 in the file becomes 44.
    def->startColour.red = static_cast<uint8_t>(in.Int("StartRed", "255"));
    def->startColour.green = static_cast<uint8_t>(in.Int("StartGreen", "255"));
    def->startColour.blue = static_cast<uint8_t>(in.Int("StartBlue", "255"));
    def->startColour.alpha = static_cast<uint8_t>(in.Int("StartAlpha", "128"));
    def->endColour.red = static_cast<uint8_t>(in.Int("EndRed", "255"));
    def->endColour.green = static_cast<uint8_t>(in.Int("EndGreen", "255"));
    def->endColour.blue = static_cast<uint8_t>(in.Int("EndBlue", "255"));
    def->endColour.alpha = static_cast<uint8_t>(in.Int("EndAlpha", "128"));
    def->rotating = in.Int("Rotating", "0");
    def->attached = static_cast<int16_t>(in.Int("Attached", "0"));
    ParticleDefSetKind(def, def->attached);
    // A texture set outside the table gives no raster; the particles draw untextured.
    const int set = in.Int("PartiSet texture#", "0");
    if (set >= 0 && set < PARTICLE_TEXTURE_SETS) {
        def->raster = gPartiSetRasters[set];
    } else {
        def->raster = nullptr;
        Log("Particle%i: no particle texture set %i", index, set);
    }
    def->uvIndex = static_cast<int8_t>(in.Int("UVIndex", "0"));
    // The speed scale is multiplied in here once; changing it later does not alter definitions
    // already read.
    def->force = in.Real("Force", "2.0") * gEffectSpeedScale;
    def->velocityMin = {in.Real("VelDeviationMin.x", "-0.5"), in.Real("VelDeviationMin.y", "-0.5"),
                        in.Real("VelDeviationMin.z", "-0.5")};
    // Base and range are kept beside the limits, with base plus range giving the maximum. The
    // defaults of -0.5 and 0.5 give a base of -0.5 and a range of 1.0.
    def->velocityBase = def->velocityMin;
    def->velocityMax = {in.Real("VelDeviationMax.x", "0.5"), in.Real("VelDeviationMax.y", "0.5"),
                        in.Real("VelDeviationMax.z", "0.5")};
    def->velocityRange = Difference(def->velocityMax, def->velocityMin);
    def->gravity = {in.Real("gravity.x", "0.0"), in.Real("gravity.y", "1.0"), in.Real("gravity.z", "0.0")};
    def->minSize = in.Real("MinSize", "0.1");
    def->maxSize = in.Real("MaxSize", "0.2");
    def->sizeRange = def->maxSize - def->minSize;
    def->lifeMin = in.Real("LifeMin", "1.0");
    def->lifeMax = in.Real("LifeMax", "1.2");
    def->lifeRange = def->lifeMax - def->lifeMin;
    def->fadeTime = in.Real("fadetime", "0.5");
    def->growth = in.Real("growth", "0.0");
    def->intensity = in.Real("Intensity", "5.0");
    // The trailing f in the fallback is harmless, since atof stops at the first character that is
    // not part of the number.
    def->scale = in.Real("Scale", "1.0f");
    def->isAnimated = in.Int("IsAnimated", "0");
    def->lastAnimatedTexture = in.Int("LastAnimatedTexture#", "0");
    // Must come before the frame count: it guarantees at least one frame, so the division for
    // frameTime cannot be by zero. UVIndex 4 with a last texture of 0 becomes 4 to 4, one frame.
    if (def->lastAnimatedTexture < def->uvIndex) def->lastAnimatedTexture = def->uvIndex;
    def->frameCount = FrameCountOf(def);
    def->animSpeed = in.Real("AnimSpeed", "1.0");
    // The animation speed is shared out over the frames: 1.0 over 4 frames gives 0.25 each.
    def->frameTime = def->animSpeed / static_cast<float>(def->frameCount);

    // A life of 0 or less divides the life ratio by zero, and a number that is not finite
    // spreads through every particle: such a definition emits nothing.
    const float reals[] = {
        def->force,           def->velocityMin.x,   def->velocityMin.y,   def->velocityMin.z, def->velocityMax.x,
        def->velocityMax.y,   def->velocityMax.z,   def->gravity.x,       def->gravity.y,     def->gravity.z,
        def->minSize,         def->maxSize,         def->lifeMin,         def->lifeMax,       def->fadeTime,
        def->growth,          def->intensity,       def->scale,           def->animSpeed,     def->frameTime,
        def->velocityRange.x, def->velocityRange.y, def->velocityRange.z, def->sizeRange,     def->lifeRange};
    // The derived ranges are tested as well as the values read, because two finite limits such as
    // 3e38 and -3e38 have a difference that overflows to infinity.
    bool finite = true;
    for (float value : reals)
        finite = finite && std::isfinite(value);
    if (!finite || !(def->lifeMax > 0.0f)) {
        // The definition is marked and stays in the table, so the definitions after it keep their
        // indices.
        def->silenced = 1;
        Log("Particle%i: unusable values, the definition emits nothing", index);
    }
}

// The order matters: DestroyParticleDef still walks the particle array, which can only be freed
// afterwards, and the definition itself goes last.
void FreeDef(ParticleDef* def) {
    DestroyParticleDef(def);
    def->particles.Free();
    delete def;
}

}  // namespace

// Returns null for an empty table, which the callers here test for. No other check of the index is
// made before SlotAt.
ParticleDef* ParticleDefAt(int index) {
    if (gParticleDefs.count <= 0) return nullptr;
    return *gParticleDefs.SlotAt(index);
}

int ParticleDefSpawn(int index) {
    ParticleDef* def = ParticleDefAt(index);
    return def && def->spawnFn ? def->spawnFn(index) : 0;
}

// Changes the definition itself, not just this one spawn: the position, scale and any colours
// given stay in force for later spawns. A null colour keeps the present one, and clearing the
// frame makes the position count as a free one.
void ParticleDefSpawnAt(int index, const RwV3d* position, float scale, const RwRGBA* startColour,
                        const RwRGBA* endColour) {
    ParticleDef* def = ParticleDefAt(index);
    if (!def || !position) return;
    def->frame = nullptr;
    def->emitPosition = *position;
    def->scale = scale;
    if (startColour) def->startColour = {startColour->red, startColour->green, startColour->blue, startColour->alpha};
    if (endColour) def->endColour = {endColour->red, endColour->green, endColour->blue, endColour->alpha};
    ParticleDefSpawn(index);
}

int ParticleDefUpdate(int index) {
    ParticleDef* def = ParticleDefAt(index);
    return def && def->updateFn ? def->updateFn(index) : 0;
}

int ParticleDefRender(int index) {
    ParticleDef* def = ParticleDefAt(index);
    return def && def->renderFn ? def->renderFn(index) : 0;
}

// Returns 1 only when the end marker is reached. On 0 after a failed allocation, the definitions
// already added stay in the table. The table is not emptied first, so a second read without
// DestroyParticleDefs would add to the definitions already there.
int ReadParticleDefs() {
    char path[PATH_SIZE];
    // Opened for reading only to see that it exists: a read-only install reads as well.
    FILE* file = ParticlesPath(path) ? win32_fopen(path, "r") : nullptr;
    // Without this test a missing file would pass for an empty one: SpawnNumber would fall back to
    // -1 and the result would be 1.
    if (!file) {
        LogError("Cannot find particle dat file");
        return 0;
    }
    std::fclose(file);
    for (int i = 0;; ++i) {
        auto* def = new (std::nothrow) ParticleDef{};
        if (!def) return 0;
        Reader in = {path, {}};
        crt_snprintf(in.section, sizeof(in.section), SECTION_FORMAT, i);
        // The narrowing turns 255 into -1. The fallback is -1 too, so a file without a marker ends
        // at the first section number that is absent.
        def->spawnNumber = static_cast<int8_t>(in.Int("SpawnNumber", "-1"));
        if (def->spawnNumber == END_MARKER) {
            delete def;
            return 1;
        }
        // A definition that cannot be kept is not filled: it is freed, and reading ends.
        if (!gParticleDefs.Add(&def)) {
            delete def;
            return 0;
        }
        // These defaults go in before FillFromFile, because that calls ParticleDefSetKind, and
        // anything it sets in the same fields must not be overwritten.
        def->scale = 1.0f;
        def->streakFactor = STREAK_FACTOR * gEffectSizeScale;
        def->renderFn = ParticleDrawQuads;
        def->bufferShape = EFFECT_BUFFERS_QUADS;
        FillFromFile(def, in, i);
    }
}

// Empties a definition without deleting it, so the caller still owns the structure. A null
// definition counts as done and gives 1.
int DestroyParticleDef(ParticleDef* def) {
    if (!def) return 1;
    Log("Destroying system ****");
    ParticleDefForgetCells(def);
    EffectBuffersFree(&def->vertices, &def->indices);
    // Going backwards keeps every remaining index valid while the array shrinks.
    for (int i = def->particles.count - 1; i >= 0; --i)
        ParticleDefRemoveParticle(def, i);
    // The buffers are gone, so the counts drop to 0 with them; RewriteCells takes its limit from
    // both.
    def->capacity = 0;
    def->drawCount = 0;
    return 1;
}

// Removes and frees every definition, from the last to the first.
void DestroyParticleDefs() {
    for (int i = gParticleDefs.count - 1; i >= 0; --i) {
        ParticleDef* def = gParticleDefs.data[i];
        // The entry leaves the table before its definition is freed, so the table does not hold a
        // dangling pointer in between.
        gParticleDefs.RemoveAt(i);
        FreeDef(def);
    }
    gParticleDefs.Free();
}

namespace {

// One key of a definition; false when it could not be written.
bool SetReal(const char* path, const char* section, const char* key, float value) {
    char text[64];
    // Two decimals are kept, so a value can change over a write and a read: 1.234 comes back as
    // 1.23 and 0.004 as 0. The buffer has room for the longest float, 39 digits before the point.
    crt_snprintf(text, sizeof(text), "%.2f", static_cast<double>(value));
    return WritePrivateProfileStringA(section, key, text, path) != FALSE;
}

bool SetInt(const char* path, const char* section, const char* key, int value) {
    char text[32];
    crt_snprintf(text, sizeof(text), "%i", value);
    return WritePrivateProfileStringA(section, key, text, path) != FALSE;
}

}  // namespace

// Writes the values listed below for every definition; others, such as Name, gravity, fadetime and
// growth, are not among them. Returns 1 only if every key and the final commit succeeded.
int WriteParticleDefs() {
    char path[PATH_SIZE];
    if (!ParticlesPath(path)) {
        LogError("Cannot write particle dat file");
        return 0;
    }
    // All the definitions' keys replace the file once.
    Win32ProfileBatch batch(path);
    bool ok = true;
    for (int i = gParticleDefs.count - 1; i >= 0; --i) {
        const ParticleDef* d = gParticleDefs.data[i];
        char section[32];
        crt_snprintf(section, sizeof(section), SECTION_FORMAT, i);
        // The &= does not short-circuit, so one failed key is remembered while the remaining keys
        // are still attempted.
        ok &= SetReal(path, section, "Intensity", d->intensity);
        ok &= SetReal(path, section, "Force", d->force);
        ok &= SetReal(path, section, "VelDeviationMin.x", d->velocityMin.x);
        ok &= SetReal(path, section, "VelDeviationMin.y", d->velocityMin.y);
        ok &= SetReal(path, section, "VelDeviationMin.z", d->velocityMin.z);
        ok &= SetReal(path, section, "VelDeviationMax.x", d->velocityMax.x);
        ok &= SetReal(path, section, "VelDeviationMax.y", d->velocityMax.y);
        ok &= SetReal(path, section, "VelDeviationMax.z", d->velocityMax.z);
        ok &= SetInt(path, section, "StartRed", d->startColour.red);
        ok &= SetInt(path, section, "EndRed", d->endColour.red);
        ok &= SetInt(path, section, "StartBlue", d->startColour.blue);
        ok &= SetInt(path, section, "EndBlue", d->endColour.blue);
        ok &= SetInt(path, section, "StartGreen", d->startColour.green);
        ok &= SetInt(path, section, "EndGreen", d->endColour.green);
        ok &= SetInt(path, section, "StartAlpha", d->startColour.alpha);
        ok &= SetInt(path, section, "EndAlpha", d->endColour.alpha);
        ok &= SetReal(path, section, "MinSize", d->minSize);
        ok &= SetReal(path, section, "MaxSize", d->maxSize);
        ok &= SetReal(path, section, "LifeMin", d->lifeMin);
        ok &= SetReal(path, section, "LifeMax", d->lifeMax);
        ok &= SetInt(path, section, "UVIndex", d->uvIndex);
        ok &= SetReal(path, section, "Scale", d->scale);
        ok &= SetInt(path, section, "SpawnNumber", d->spawnNumber);
        ok &= SetInt(path, section, "IsAnimated", d->isAnimated);
        ok &= SetInt(path, section, "LastAnimatedTexture#", d->lastAnimatedTexture);
        ok &= SetReal(path, section, "AnimSpeed", d->animSpeed);
    }
    // The commit comes after the loop and is tried even if a key failed.
    if (!batch.Commit()) ok = false;
    if (!ok) LogError("Cannot write particle dat file");
    return ok ? 1 : 0;
}

namespace {

// The definition the editor works on; null with an empty table.
ParticleDef* Selected() { return ParticleDefAt(gSelectedParticleDef); }

// Must follow each change to the velocity limits, or base and range would still describe the old
// ones.
void RecomputeVelocity(ParticleDef* d) {
    d->velocityBase = d->velocityMin;
    d->velocityRange = Difference(d->velocityMax, d->velocityMin);
}

// The texture coordinates of the filled quads again, after a cell setting changed.
void RewriteCells(ParticleDef* d) {
    if (!d->vertices || d->bufferShape != EFFECT_BUFFERS_QUADS) return;
    // The smallest count wins, so the rewrite stays within the quads filled, the particles alive
    // and the buffer. With 10 drawn, 8 alive and room for 64, 8 are rewritten.
    ParticleDefWriteCells(d, std::min({d->drawCount, d->particles.count, d->capacity}), d->isAnimated != 0);
}

// Expects 0 to 255; nothing is clamped here.
uint8_t ChannelOf(float v) { return static_cast<uint8_t>(EffectTruncate(v)); }

}  // namespace

// This getter and the colour getters give 0 when the table is empty. The colour getters report the
// start colour only.
float ParticleDefGetIntensity() {
    const ParticleDef* d = Selected();
    return d ? d->intensity : 0.0f;
}
int ParticleDefGetStartRed() {
    const ParticleDef* d = Selected();
    return d ? d->startColour.red : 0;
}
int ParticleDefGetStartGreen() {
    const ParticleDef* d = Selected();
    return d ? d->startColour.green : 0;
}
int ParticleDefGetStartBlue() {
    const ParticleDef* d = Selected();
    return d ? d->startColour.blue : 0;
}
int ParticleDefGetStartAlpha() {
    const ParticleDef* d = Selected();
    return d ? d->startColour.alpha : 0;
}

void ParticleDefSetIntensity(float v) {
    ParticleDef* d = Selected();
    if (!d) return;
    const float old = d->intensity;
    const float delta = v - old;
    const float sign = d->force < 0.0f ? -1.0f : 1.0f;
    float* mins[] = {&d->velocityMin.x, &d->velocityMin.y, &d->velocityMin.z};
    float* maxs[] = {&d->velocityMax.x, &d->velocityMax.y, &d->velocityMax.z};
    if (old > 0.0f) {
        const float ratio = v / old;
        for (float* m : mins)
            *m = (*m + EDITOR_SPEED_STEP) * ratio - EDITOR_SPEED_STEP;
        for (float* m : maxs)
            *m = (*m - EDITOR_SPEED_STEP) * ratio + EDITOR_SPEED_STEP;
        d->force = sign + (d->force - sign) * ratio;
    } else {
        // No ratio can be formed from an old intensity of 0, so the limits move by 0.1 per unit
        // instead: going from 0 to 5 widens each side by 0.5.
        for (float* m : mins)
            *m -= EDITOR_SPEED_STEP * delta;
        for (float* m : maxs)
            *m += EDITOR_SPEED_STEP * delta;
        d->force = sign + delta * v;
    }
    RecomputeVelocity(d);
    d->intensity = v;
    // Replaces the spawn number from the file: 1 below intensity 2, 2 below 6, and 3 from there
    // on.
    d->spawnNumber = v < FEW_PARTICLES_BELOW ? 1 : v < SOME_PARTICLES_BELOW ? 2 : 3;
}

// The channel setters write start and end alike, so the channel no longer changes over a
// particle's life.
void ParticleDefSetRed(float v) {
    if (ParticleDef* d = Selected()) d->startColour.red = d->endColour.red = ChannelOf(v);
}
void ParticleDefSetGreen(float v) {
    if (ParticleDef* d = Selected()) d->startColour.green = d->endColour.green = ChannelOf(v);
}
void ParticleDefSetBlue(float v) {
    if (ParticleDef* d = Selected()) d->startColour.blue = d->endColour.blue = ChannelOf(v);
}
void ParticleDefSetAlpha(float v) {
    if (ParticleDef* d = Selected()) d->startColour.alpha = d->endColour.alpha = ChannelOf(v);
}

// The limit just set wins and pulls the other along, so the range cannot turn negative. With sizes
// 0.1 to 0.2, a new maximum of 0.05 gives 0.05 for both and a range of 0.
void ParticleDefSetMaxSize(float v) {
    ParticleDef* d = Selected();
    if (!d) return;
    d->maxSize = v;
    if (d->minSize > v) d->minSize = v;
    d->sizeRange = d->maxSize - d->minSize;
}

void ParticleDefSetMinSize(float v) {
    ParticleDef* d = Selected();
    if (!d) return;
    d->minSize = v;
    if (d->maxSize < v) d->maxSize = v;
    d->sizeRange = d->maxSize - d->minSize;
}

void ParticleDefSetLifeMax(float v) {
    ParticleDef* d = Selected();
    if (!d) return;
    d->lifeMax = v;
    if (d->lifeMin > v) d->lifeMin = v;
    d->lifeRange = d->lifeMax - d->lifeMin;
}

// Works as the size setters do: with lives of 1.0 to 1.2, a new minimum of 1.5 raises the maximum
// to 1.5 and leaves a range of 0.
void ParticleDefSetLifeMin(float v) {
    ParticleDef* d = Selected();
    if (!d) return;
    d->lifeMin = v;
    if (d->lifeMax < v) d->lifeMax = v;
    d->lifeRange = d->lifeMax - d->lifeMin;
}

void ParticleDefSetUVIndex(int v) {
    ParticleDef* d = Selected();
    if (!d) return;
    // Clamped before the narrowing to eight bits, so a large number ends at the last atlas cell
    // instead of wrapping.
    d->uvIndex = static_cast<int8_t>(v < 0 ? 0 : v > LAST_CELL ? LAST_CELL : v);
    RewriteCells(d);
}

void ParticleDefSetLastAnimatedTexture(int v) {
    ParticleDef* d = Selected();
    if (!d) return;
    if (v > LAST_CELL) v = LAST_CELL;
    // Tested after the upper bound, so the first cell has the last word: with uvIndex 4, a request
    // for 2 gives 4.
    if (v < d->uvIndex) v = d->uvIndex;
    d->lastAnimatedTexture = v;
    RewriteCells(d);
}

void ParticleDefSetAnimSpeed(float v) {
    if (ParticleDef* d = Selected()) d->animSpeed = v < 0.0f ? 0.0f : v;
}

void ParticleDefSetIsAnimated(int v) {
    ParticleDef* d = Selected();
    if (!d) return;
    // Only the low byte counts, so 256 switches the animation off. The flag is stored before
    // RewriteCells, which reads it to choose the cells.
    d->isAnimated = v & 0xFF;
    RewriteCells(d);
}
