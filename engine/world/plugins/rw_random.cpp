/*
 * Produces pseudo-random numbers by repeatedly adding one word of a table to another.
 * RwRandomPluginAttach reserves room for a RandomState in the engine, RandomOpen fills it and
 * publishes it through g_state, and RwRandom draws from that state. While no state is published,
 * RwRandom answers 0.
 */
#include "engine/world/plugins/rw_random.h"

#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_memory.h"

namespace {

constexpr int kTableWords = 31;
constexpr int kWarmUp = 310;
constexpr RwUInt32 kTableHint = rwID_RANDOMPLUGIN | rwMEMHINTDURGLOBAL;

struct RandomState {
    RwUInt32* table;
    RwUInt32* front;
    RwUInt32* rear;
    RwUInt32* end;  // one past the table
};

// The open engine's generator, null while no engine is open.
RandomState* g_state = nullptr;

RandomState* State(void* engine, RwInt32 offset) {
    return reinterpret_cast<RandomState*>(static_cast<RwUInt8*>(engine) + offset);
}

// The sum wraps at 32 bits, and the shift drops its lowest bit. front stays three words ahead of
// rear around the table: from 30 and 27 they move to 0 and 28.
RwUInt32 Draw(RandomState* s) {
    *s->front += *s->rear;
    const RwUInt32 result = *s->front >> 1;
    if (++s->front == s->end) s->front = s->table;
    if (++s->rear == s->end) s->rear = s->table;
    return result;
}

void* RandomOpen(void* engine, RwInt32 offset, RwInt32) {
    RandomState* s = State(engine, offset);
    s->table = static_cast<RwUInt32*>(RwMalloc(sizeof(RwUInt32) * kTableWords, kTableHint));
    if (!s->table) {
        RwErrorRaise(rwID_RANDOMPLUGIN, rwERRORNOMEMORY);
        return nullptr;
    }
    s->table[0] = 0x9A319039u;
    for (int i = 1; i < kTableWords; ++i)
        s->table[i] = s->table[i - 1] * 1103515245u + 12345u;
    s->front = s->table + 3;
    s->rear = s->table;
    s->end = s->table + kTableWords;
    // 310 discarded draws change every word ten times.
    for (int i = 0; i < kWarmUp; ++i)
        Draw(s);
    g_state = s;
    return engine;
}

void* RandomClose(void* engine, RwInt32 offset, RwInt32) {
    RandomState* s = State(engine, offset);
    // Closing an engine whose state is not the published one leaves the generator in use alone.
    if (g_state == s) g_state = nullptr;
    if (s->table) RwFree(s->table);
    s->table = s->front = s->rear = s->end = nullptr;
    return engine;
}

}  // namespace

RwBool RwRandomPluginAttach(void) {
    return RwEngineRegisterPlugin(sizeof(RandomState), rwID_RANDOMPLUGIN, RandomOpen, RandomClose) >= 0;
}

RwUInt32 RwRandom(void) { return g_state ? Draw(g_state) : 0; }
