// The CAR's replay frame: an 8-byte header {object id, kind} and a 564-byte body holding
// the body and wheel matrices, the wheel words, the engine readings, the velocity, the
// effect block and the gear. One field visitor describes the body for both directions.
#include <cmath>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_bytes.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "game/level/level_link.h"
#include "game/level/props/prop_bounds.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "platform/win32/win32.h"

namespace {

// These bytes lead the body and carry no data: Writer zeroes them and Reader steps over them. With
// four wheels the body adds up to 68 + 4 + 64 + 4 * 64 + 5 * 16 + 8 + 12 + 68 + 4 = 564 bytes.
constexpr int32_t RESERVED_BYTES = 68;
constexpr int32_t EFFECT_WORDS = 17;
// Effect words that point into the reader's own objects and are never replayed.
constexpr int32_t EFFECT_REFERENCE_WORDS = 3;
constexpr float HIDE_DISTANCE = 250.0f;
constexpr float DETAIL_DISTANCE = 40.0f;

// The body unpacked in memory. The byte order in the replay comes from Visit, not from the order
// of these members. Everything starts at zero, so whatever Record leaves unset is written as zero.
struct CarFrame {
    uint32_t frameNumber = 0;
    RwMatrix body = {};
    RwMatrix wheels[VEHICLE_WHEEL_COUNT] = {};
    int32_t surface[VEHICLE_WHEEL_COUNT] = {};
    int32_t material[VEHICLE_WHEEL_COUNT] = {};
    uint32_t contact[VEHICLE_WHEEL_COUNT] = {};
    uint32_t skid[VEHICLE_WHEEL_COUNT] = {};
    uint32_t spin[VEHICLE_WHEEL_COUNT] = {};
    float rpm = 0.0f;
    float mph = 0.0f;
    RwV3d velocity = {};
    uint32_t effects[EFFECT_WORDS] = {};
    int32_t gear = 0;
};

// Writes at p and moves it on. It holds no end pointer, so the buffer must have room for
// everything Visit puts out.
struct Writer {
    uint8_t* p;
    void U32(uint32_t v) {
        WriteU32(p, v);
        p += 4;
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v) {
        WriteF32(p, v);
        p += 4;
    }
    void Skip(int32_t n) {
        std::memset(p, 0, static_cast<size_t>(n));
        p += n;
    }
    // The Field overloads take a plain reference, although writing changes nothing, so that one
    // Visit compiles for both Writer and Reader. The member's type picks the encoding.
    void Field(uint32_t& v) { U32(v); }
    void Field(int32_t& v) { I32(v); }
    void Field(float& v) { F32(v); }
};

// The mirror of Writer: each step must move p by the same number of bytes. Play checks that the
// body arrived whole before it starts one.
struct Reader {
    const uint8_t* p;
    void Skip(int32_t n) { p += n; }
    void Field(uint32_t& v) {
        v = ReadU32(p);
        p += 4;
    }
    void Field(int32_t& v) {
        v = static_cast<int32_t>(ReadU32(p));
        p += 4;
    }
    void Field(float& v) {
        v = ReadF32(p);
        p += 4;
    }
};

template <class Io>
void VisitV3d(Io& io, RwV3d& v) {
    io.Field(v.x);
    io.Field(v.y);
    io.Field(v.z);
}

// Sixteen words, 64 bytes: each vector is followed by the flags or a pad word. Reading therefore
// overwrites the flags as well.
template <class Io>
void VisitMatrix(Io& io, RwMatrix& m) {
    VisitV3d(io, m.right);
    io.Field(m.flags);
    VisitV3d(io, m.up);
    io.Field(m.pad1);
    VisitV3d(io, m.at);
    io.Field(m.pad2);
    VisitV3d(io, m.pos);
    io.Field(m.pad3);
}

// The order of these calls is the replay format. Moving, adding or dropping a field shifts
// everything behind it, makes existing recordings unreadable and changes the body size.
template <class Io>
void Visit(Io& io, CarFrame& f) {
    io.Skip(RESERVED_BYTES);
    io.Field(f.frameNumber);
    VisitMatrix(io, f.body);
    for (RwMatrix& m : f.wheels)
        VisitMatrix(io, m);
    for (int32_t& v : f.surface)
        io.Field(v);
    for (int32_t& v : f.material)
        io.Field(v);
    for (uint32_t& v : f.contact)
        io.Field(v);
    for (uint32_t& v : f.skid)
        io.Field(v);
    for (uint32_t& v : f.spin)
        io.Field(v);
    io.Field(f.rpm);
    io.Field(f.mph);
    VisitV3d(io, f.velocity);
    for (uint32_t& v : f.effects)
        io.Field(v);
    io.Field(f.gear);
}

// The effect block's value words (3 to 16) as replay words; the reference words stay 0.
void PackEffects(const VehicleEffects& e, uint32_t* words) {
    // These 14 values must stand in the same order as the targets in UnpackEffects, since they are
    // matched by position alone.
    const uint32_t values[EFFECT_WORDS - EFFECT_REFERENCE_WORDS] = {
        e.engineIdle, e.boosting,  e.reserved5, e.reserved6, e.isWrecked, e.reserved8,  e.reverseLight,
        e.brakeLight, e.headLight, e.fogLight,  e.redLight,  e.blueLight, e.reserved15, e.raceTimed};
    std::memset(words, 0, sizeof(uint32_t) * EFFECT_WORDS);
    std::memcpy(words + EFFECT_REFERENCE_WORDS, values, sizeof(values));
}

// Word 3 goes to engineIdle and word 16 to raceTimed. Words 0 to 2 are passed over, so the
// pointers in the reader's effect block survive.
void UnpackEffects(const uint32_t* words, VehicleEffects* e) {
    uint32_t* targets[EFFECT_WORDS - EFFECT_REFERENCE_WORDS] = {
        &e->engineIdle, &e->boosting,  &e->reserved5, &e->reserved6, &e->isWrecked, &e->reserved8,  &e->reverseLight,
        &e->brakeLight, &e->headLight, &e->fogLight,  &e->redLight,  &e->blueLight, &e->reserved15, &e->raceTimed};
    for (int32_t i = 0; i < EFFECT_WORDS - EFFECT_REFERENCE_WORDS; ++i)
        *targets[i] = words[EFFECT_REFERENCE_WORDS + i];
}

// WriteFile can succeed with fewer bytes than asked for, so the count is compared too.
bool WriteAllBytes(HANDLE file, const uint8_t* bytes, DWORD size) {
    DWORD written = 0;
    return WriteFile(file, bytes, size, &written, nullptr) && written == size;
}

}  // namespace

// Returns 1 when header and body were both written in full. A car without a frame returns 0 before
// anything reaches the file.
int32_t CAR::Record(HANDLE file, int32_t frameNumber) {
    if (!frame) return 0;
    uint8_t header[REPLAY_HEADER_SIZE];
    WriteU32(header, static_cast<uint32_t>(uniqueId));
    WriteU32(header + 4, static_cast<uint32_t>(kind));
    if (!WriteAllBytes(file, header, sizeof(header))) return 0;
    CarFrame f;
    f.frameNumber = static_cast<uint32_t>(frameNumber);
    f.body = *RwFrameGetMatrix(frame);
    for (int32_t i = 0; i < VEHICLE_WHEEL_COUNT; ++i) {
        const VehicleWheel* w = wheels[i];
        // A missing wheel leaves its zeros in the record, so the body keeps its length.
        if (!w) continue;
        f.wheels[i] = w->worldMatrix;
        f.surface[i] = w->surface;
        f.material[i] = w->material;
        f.contact[i] = w->contact;
        f.skid[i] = w->skid;
        f.spin[i] = w->spin;
    }
    f.rpm = drivetrain.rpm;
    f.mph = drivetrain.mph;
    if (physicsCar)
        f.velocity = {physicsCar->body->linearVelocity.x, physicsCar->body->linearVelocity.y,
                      physicsCar->body->linearVelocity.z};
    else
        f.velocity = velocity;
    PackEffects(effects, f.effects);
    f.gear = drivetrain.gear;
    uint8_t body[CAR_REPLAY_BODY_SIZE];
    Writer writer{body};
    Visit(writer, f);
    return WriteAllBytes(file, body, sizeof(body)) ? 1 : 0;
}

// Reads the body alone, so the file must already stand behind the 8-byte header. Returns the bytes
// read: the full body size on success, less on a short read, and 0 without a frame.
int32_t CAR::Play(HANDLE file, int32_t, int32_t interpolate, float t) {
    if (!frame) return 0;
    const RwV3d previous = position;
    uint8_t body[CAR_REPLAY_BODY_SIZE];
    DWORD got = 0;
    if (!ReadFile(file, body, sizeof(body), &got, nullptr)) got = 0;
    // A short read leaves here before any of the car's state has been touched.
    if (got < sizeof(body)) {
        Log("ERROR::REPLAY::Play: Could not read Object Frame %i", uniqueId);
        return static_cast<int32_t>(got);
    }
    CarFrame f;
    Reader reader{body};
    Visit(reader, f);

    // Cars other than the player's are drawn by their distance from the vehicle under control.
    const bool playerCar = carNumber == 0 && kind == OBJECT_KIND_CAR;
    const OBJECT* controlled = LevelLinkControlledObject();
    // With an alternative model enabled, a car 300 away is hidden, one at 100 shows the
    // alternative, and one at 30 shows the detailed model if the detail level is 2. With no
    // controlled object the visibility stays as it was.
    if (!playerCar && controlled && controlled->frame) {
        const RwV3d& c = RwFrameGetMatrix(controlled->frame)->pos;
        const float dx = c.x - f.body.pos.x, dy = c.y - f.body.pos.y, dz = c.z - f.body.pos.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (distance > HIDE_DISTANCE) {
            altClumpShown = 0;
            Hide();
        } else if (altClumpEnabled && altClump) {
            altClumpShown = (g_DetailLevel == 2 && distance <= DETAIL_DISTANCE) ? 0 : 1;
            Show();
        } else {
            Show();
        }
    }
    RwMatrix* m = RwFrameGetMatrix(frame);
    savedMatrix = *m;
    // An exact frame takes over the recorded matrix, readings and effects. An interpolated one
    // moves the position alone: from x 10 towards 20 with t 0.25 gives 12.5, while rotation and
    // gear stay.
    if (!interpolate) {
        *m = f.body;
        // The matrix was overwritten as plain data, flags included, so RenderWare has to be told
        // that it changed.
        RwMatrixUpdate(m);
        CopyFrameVectors();
        drivetrain.rpm = f.rpm;
        drivetrain.mph = f.mph;
        velocity = f.velocity;
        drivetrain.gear = f.gear;
        UnpackEffects(f.effects, &effects);
    } else {
        m->pos = {previous.x + (f.body.pos.x - previous.x) * t, previous.y + (f.body.pos.y - previous.y) * t,
                  previous.z + (f.body.pos.z - previous.z) * t};
        position = m->pos;
    }
    FrameMatrixChanged(frame);
    return static_cast<int32_t>(got);
}
