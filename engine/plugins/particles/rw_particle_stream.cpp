// The emitters of an atomic in model files: the atomic extension sub-chunk with its
// emitters, their classes and property tables written inline, and the standard
// emitter data. The sub-chunk is read whole into memory first, so that no emitter,
// table or texture can read past it.
#include <cstring>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/plugins/particles/rw_particles_local.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_material_texture.h"

namespace {

// Written into the headers of the table and class chunks. The version of the particle data itself
// is separate and sits in the first word of the extension.
constexpr RwUInt32 kChunkVersion = 0x37002;
constexpr RwUInt16 kChunkBuild = 0x16;
// 16 MiB. The length comes from the file and is allocated in one piece, so it is limited before
// the allocation.
constexpr RwUInt32 kMaxChunkBytes = 16u << 20;
// Chunk header plus 64 bytes of content, used when the size of the emitter matrix is computed.
constexpr RwUInt32 kMatrixChunkBytes = rwCHUNKHEADERSIZE + 64;

// Returns false so that a reader can raise the error and leave in one statement. Readers that
// return a pointer write "return Fail(), nullptr".
bool Fail() {
    RwErrorRaise(rwID_PARTICLESTANDARDPLUGIN, rwERRORREAD);
    return false;
}

// The count is in 32-bit words, not bytes, here and in the three helpers that follow.
bool ReadU32(RwStream* s, void* out, RwUInt32 count = 1) { return RwStreamReadInt32(s, out, 4 * count) != nullptr; }
bool ReadF32(RwStream* s, RwReal* out, RwUInt32 count = 1) { return RwStreamReadReal(s, out, 4 * count) != nullptr; }
bool WriteU32(RwStream* s, const void* in, RwUInt32 count = 1) {
    return RwStreamWriteInt32(s, in, 4 * count) != nullptr;
}
bool WriteF32(RwStream* s, const RwReal* in, RwUInt32 count = 1) {
    return RwStreamWriteReal(s, in, 4 * count) != nullptr;
}
bool WriteWord(RwStream* s, RwUInt32 value) { return WriteU32(s, &value); }

// The atomic holds one pointer for this plugin, at a byte offset stored in the globals. It is null
// when the atomic has no emitters. The const is cast away so that the read-only stream callbacks
// can use it too.
RwParticleEmitter** HeadOf(const void* atomic) {
    return reinterpret_cast<RwParticleEmitter**>(reinterpret_cast<RwUInt8*>(const_cast<void*>(atomic)) +
                                                 rwParticleGlobals().atomicOffset);
}

// Every emitter of the atomic, oldest first (the order they were read in).
template <class Fn>
bool ForEachOldestFirst(const void* atomic, Fn fn) {
    RwParticleEmitter* head = *HeadOf(atomic);
    if (head == nullptr) return true;
    // The list is a ring with the newest emitter at its head, so the link before the head is the
    // oldest. The cast below requires the link to be the first member of the emitter.
    RwParticleLink* l = head->link.prev;
    for (;;) {
        if (!fn(reinterpret_cast<RwParticleEmitter*>(l))) return false;
        // Tested after the call, so the head is visited last and a lone emitter, whose prev is
        // itself, is visited once. The function must not remove the emitter it is given, since
        // l->prev is read afterwards.
        if (l == &head->link) return true;
        l = l->prev;
    }
}

// Table chunk: key, count, ids, declared sizes. The table is found or created; the
// caller holds one reference.
RwParticlePropertyTable* ReadTable(RwStream* s, RwUInt32 version) {
    RwUInt32 type = 0, length = 0;
    if (!RwStreamReadChunkHeaderInfo(s, &type, &length, nullptr, nullptr) || type != rwCHUNKPARTICLECLASSDATA ||
        length < 8)
        return Fail(), nullptr;
    RwUInt32 head[2];
    if (!ReadU32(s, head, 2)) return Fail(), nullptr;
    const RwUInt32 n = head[1];
    // The count is limited first, which protects the fixed arrays below and keeps 8 + 8 * n from
    // overflowing. Three properties must give a length of exactly 32.
    if (n > (RwUInt32)rwPARTICLEMAXPROPERTIES || length != 8 + 8 * n) return Fail(), nullptr;
    RwUInt32 ids[rwPARTICLEMAXPROPERTIES];
    RwInt32 sizes[rwPARTICLEMAXPROPERTIES];
    if (n > 0 && (!ReadU32(s, ids, n) || !ReadU32(s, sizes, n))) return Fail(), nullptr;
    // A negative or huge size would spoil the offsets computed from these sizes later.
    for (RwUInt32 i = 0; i < n; ++i)
        if (sizes[i] < 0 || sizes[i] > rwPARTICLEMAXPROPERTYSIZE) return Fail(), nullptr;
    // Files before version 3 lack the rotation speed of the standard emitter property.
    if (version < 3 && n > 0 && ((sizes[0] + 3) & ~3) != 16)
        for (RwUInt32 i = 1; i < n; ++i)
            if (ids[i] == rwPRTEMITTERSTANDARD) sizes[i] = (sizes[i] + 4 + 3) & ~3;
    // The read hook adapts the sizes on a private table first, so that the shared table
    // is looked up with the sizes it will have: a table made from an old file is found
    // again by the next one, and a current table of equal raw sizes is never altered.
    RwParticleGlobals& g = rwParticleGlobals();
    if (g.tableRead != nullptr) {
        RwParticlePropertyTable* scratch = rwParticlePropertyTableAlloc((RwInt32)n, ids, sizes);
        if (scratch == nullptr) return nullptr;
        // The hook can look at the key, so the private table gets the one from the file.
        scratch->key = head[0];
        // The hook must return the same table with the same number of properties, otherwise the
        // sizes could not be copied back over the local array.
        const bool ok = g.tableRead(scratch) == scratch && scratch->numProps == (RwInt32)n;
        if (ok) std::memcpy(sizes, scratch->declaredSizes, n * sizeof(RwInt32));
        RwFree(scratch);
        if (!ok) return Fail(), nullptr;
    }
    RwParticlePropertyTable* t = RwParticlePropertyTableCreate((RwInt32)n, ids, sizes);
    if (t == nullptr) return nullptr;
    // The key from the file is kept, because the class chunks that follow name their table by it
    // and ReadClass compares the two.
    t->key = head[0];
    return t;
}

// Class chunk: class id and the key of its table, which must be the table just read.
bool ReadClass(RwStream* s, const RwParticlePropertyTable* table, RwUInt32* id) {
    RwUInt32 type = 0, length = 0, body[2];
    if (!RwStreamReadChunkHeaderInfo(s, &type, &length, nullptr, nullptr) || type != rwCHUNKPARTICLECLASSDATA ||
        length != 8 || !ReadU32(s, body, 2))
        return Fail();
    if (body[1] != table->key) return Fail();  // a class whose table was not read with it
    *id = body[0];
    return true;
}

// The caller gets one reference in either case and has to release it. An existing class with the
// same table is shared and keeps its own id, and the id from the file is used just for a new
// class.
RwParticleEmitterClass* EmitterClassFor(RwParticlePropertyTable* t, RwUInt32 id) {
    if (RwParticleEmitterClass* c = RwParticleEmitterClassFindByTable(t)) {
        ++c->refCount;
        return c;
    }
    RwParticleEmitterClass* c = RwParticleEmitterClassCreate();
    if (c == nullptr) return nullptr;
    c->id = id;
    // The table goes in before the setup, so the setup sees a class whose properties are known. If
    // either fails, the half-made class is destroyed.
    if (RwParticleEmitterClassSetPropTab(c, t) == nullptr || rwParticleGlobals().emitterSetup(c) == nullptr) {
        RwParticleEmitterClassDestroy(c);
        return nullptr;
    }
    return c;
}

// The counterpart of EmitterClassFor, with the same rule: one reference for the caller, and the
// file's id used for a new class only.
RwParticleClass* ParticleClassFor(RwParticlePropertyTable* t, RwUInt32 id) {
    if (RwParticleClass* c = RwParticleClassFindByTable(t)) {
        ++c->refCount;
        return c;
    }
    RwParticleClass* c = RwParticleClassCreate();
    if (c == nullptr) return nullptr;
    c->id = id;
    if (RwParticleClassSetPropTab(c, t) == nullptr || rwParticleGlobals().particleSetup(c) == nullptr) {
        RwParticleClassDestroy(c);
        return nullptr;
    }
    return c;
}

// One emitter; the classes and tables it was read with are released again here.
bool ReadEmitter(RwStream* s, RwAtomic* atomic, RwUInt32 version) {
    // In order: emitter class id, flags, particle class id, particles per batch, and whether the
    // classes follow inline (1) or are looked up by id (0).
    RwUInt32 w[5];
    if (!ReadU32(s, w, 5)) return Fail();
    // Values above 0x7FFFFFFF turn negative here and fail the lower limit below.
    const RwInt32 perBatch = (RwInt32)w[3];
    if (perBatch < 1 || perBatch > rwPARTICLEMAXBATCH) return Fail();
    RwParticleEmitterClass* ec = nullptr;
    RwParticleClass* pc = nullptr;
    if (w[4] == 1) {
        RwParticlePropertyTable* pt = ReadTable(s, version);
        // The particle table comes first, then the emitter table, and the two class chunks follow
        // in the same order. WriteClass and WriteTable are called in that order too.
        RwParticlePropertyTable* et = pt != nullptr ? ReadTable(s, version) : nullptr;
        RwUInt32 pid = 0, eid = 0;
        const bool ok = et != nullptr && ReadClass(s, pt, &pid) && ReadClass(s, et, &eid);
        if (ok) {
            pc = ParticleClassFor(pt, pid);
            ec = pc != nullptr ? EmitterClassFor(et, eid) : nullptr;
        }
        // The references taken by ReadTable are given back on success and on failure alike.
        if (et != nullptr) RwParticlePropertyTableDestroy(et);
        if (pt != nullptr) RwParticlePropertyTableDestroy(pt);
    } else if (w[4] == 0) {
        ec = RwParticleEmitterClassFind(w[0]);
        pc = RwParticleClassFind(w[2]);
        if (ec == nullptr || pc == nullptr) {
            // Both are cleared, even if one was found, because no reference has been counted yet
            // and the release at the end would take one that belongs to somebody else.
            ec = nullptr;
            pc = nullptr;
            Fail();
        } else {
            // The counts are raised so that the common release at the end balances in this branch
            // as well.
            ++ec->refCount;
            ++pc->refCount;
        }
    } else {
        Fail();
    }
    RwParticleEmitter* e = ec != nullptr ? RwParticleEmitterCreate(ec) : nullptr;
    bool ok = e != nullptr;
    if (ok) {
        // The file's flags replace the defaults set at creation, with the mark for a streamed
        // emitter added.
        e->flags = w[1] | rwEMITTERFLAGSTREAMREAD;
        ok = RwParticleEmitterSetParticleClass(e, pc, perBatch) != nullptr &&
             rwParticleRunEmitterCallBacks(rwEMITTERCALLBACKSTREAMREAD, atomic, e, s);
        // The emitter joins the atomic once it is completely read. Before that it belongs to this
        // function, which destroys it on failure, together with a texture it may already own.
        if (ok)
            RwParticleAtomicAddEmitter(atomic, e);
        else
            RwParticleEmitterDestroy(e);
    }
    if (ec != nullptr) RwParticleEmitterClassDestroy(ec);
    if (pc != nullptr) RwParticleClassDestroy(pc);
    return ok;
}

bool ReadEmitters(RwStream* s, RwAtomic* atomic) {
    RwUInt32 header = 0;
    if (!ReadU32(s, &header)) return Fail();
    // The top byte is the version and the lower 24 bits are the count: 0x03000002 means version 3
    // with 2 emitters. Versions newer than the known one are refused, as their layout cannot be
    // told.
    const RwUInt32 version = header >> 24;
    const RwUInt32 count = header & 0xFFFFFF;
    if (version > rwPARTICLESTREAMVERSION) return Fail();
    RwParticleGlobals& g = rwParticleGlobals();
    const RwUInt32 saved = g.streamVersion;
    // The stream callbacks have no version argument, so rwParticleStandardStreamRead takes it from
    // this global. The old value is put back on success and on failure.
    g.streamVersion = version;
    // New emitters go in front of this one, which can be null. After a failure they are removed
    // from the head until this one is the head again.
    RwParticleEmitter* before = RwParticleAtomicGetEmitter(atomic);
    bool ok = true;
    for (RwUInt32 read = 0; read < count && ok; ++read)
        ok = ReadEmitter(s, atomic, version);
    g.streamVersion = saved;
    if (!ok) {
        // A failed read leaves the atomic as it was.
        while (RwParticleAtomicGetEmitter(atomic) != before)
            RwParticleEmitterDestroy(RwParticleAtomicGetEmitter(atomic));
        return false;
    }
    // An atomic that got no emitters keeps the render callback it had.
    if (count > 0) RwAtomicSetRenderCallBack(atomic, RwParticleAtomicRenderCallBack);
    return true;
}

// Key and count take 8 bytes, and each property adds an id and a size: five properties give 48.
// This must match what WriteTable writes, since it goes into the chunk header first.
RwUInt32 TablePayload(const RwParticlePropertyTable* t) { return t != nullptr ? 8 + 8 * (RwUInt32)t->numProps : 8; }

bool WriteTable(RwStream* s, const RwParticlePropertyTable* t) {
    if (!RwStreamWriteChunkHeader(s, rwCHUNKPARTICLECLASSDATA, TablePayload(t), kChunkVersion, kChunkBuild))
        return false;
    // A missing table is written as an empty one. WriteClass makes the same key for it, so the
    // comparison in ReadClass succeeds.
    if (t == nullptr) return WriteWord(s, RwParticlePropertyTableMakeKey(0, nullptr)) && WriteWord(s, 0);
    return WriteWord(s, t->key) && WriteWord(s, (RwUInt32)t->numProps) &&
           (t->numProps == 0 ||
            (WriteU32(s, t->ids, (RwUInt32)t->numProps) && WriteU32(s, t->declaredSizes, (RwUInt32)t->numProps)));
}

bool WriteClass(RwStream* s, RwUInt32 id, const RwParticlePropertyTable* t) {
    return RwStreamWriteChunkHeader(s, rwCHUNKPARTICLECLASSDATA, 8, kChunkVersion, kChunkBuild) && WriteWord(s, id) &&
           WriteWord(s, t != nullptr ? t->key : RwParticlePropertyTableMakeKey(0, nullptr));
}

RwInt32 EmitterSize(RwAtomic* atomic, RwParticleEmitter* e) {
    const RwParticlePropertyTable* pt = e->prtClass != nullptr ? e->prtClass->table : nullptr;
    // Five words make 20 bytes, four chunk headers 48, and two class bodies 16. With tables of 5
    // and 7 properties the sum is 20 + 48 + 48 + 64 + 16 = 196, before the callbacks add their
    // data.
    RwInt32 total = 20 + 48 + (RwInt32)TablePayload(pt) + (RwInt32)TablePayload(e->emtClass->table) + 16;
    const RwParticleEmitterClass* c = e->emtClass;
    for (RwInt32 i = 0; i < c->numCallBackSets; ++i) {
        RwParticleEmitterCallBack fn = c->callBacks[i].slot[rwEMITTERCALLBACKSTREAMGETSIZE];
        // Reset for each callback set, because a callback stores its own size here and does not
        // add to the others. A size counts only if the callback returns the emitter.
        RwInt32 size = 0;
        if (fn != nullptr && fn(atomic, e, &size) == e) total += size;
    }
    return total;
}

}  // namespace

// Copies exactly length bytes out of the file stream and parses the copy. On success the outer
// stream stands right behind the extension, even if the emitters used less of it. At least 4 bytes
// are needed for the header word.
RwStream* rwParticleAtomicStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32, RwInt32) {
    if (length < 4 || (RwUInt32)length > kMaxChunkBytes) return Fail(), nullptr;
    auto* bytes = static_cast<RwUInt8*>(RwMalloc((size_t)length, rwPRTHINT));
    if (bytes == nullptr) return nullptr;
    bool ok = RwStreamRead(stream, bytes, (RwUInt32)length) == (RwUInt32)length;
    if (ok) {
        RwStreamMemory memory = {bytes, (RwUInt32)length};
        RwStream* inner = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        ok = inner != nullptr && ReadEmitters(inner, static_cast<RwAtomic*>(object));
        // Closed before the buffer is freed, because the inner stream reads from it.
        if (inner != nullptr) RwStreamClose(inner, &memory);
    }
    RwFree(bytes);
    return ok ? stream : nullptr;
}

RwStream* rwParticleAtomicStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32) {
    RwUInt32 count = 0;
    // The count has to be known before the first emitter is written, so the list is walked twice.
    // The comma expression counts and returns true to keep the walk going.
    ForEachOldestFirst(object, [&](RwParticleEmitter*) { return ++count, true; });
    if (!WriteWord(stream, rwPARTICLESTREAMVERSION << 24 | (count & 0xFFFFFF))) return nullptr;
    auto* atomic = static_cast<RwAtomic*>(const_cast<void*>(object));
    const bool ok = ForEachOldestFirst(object, [&](RwParticleEmitter* e) {
        const RwParticlePropertyTable* pt = e->prtClass != nullptr ? e->prtClass->table : nullptr;
        // The last word is 1, so classes and tables are written inline and the file can be read
        // without registered classes. An emitter without a particle class gets id 0 and an empty
        // table.
        const RwUInt32 words[5] = {e->emtClass->id, e->flags, e->prtClass != nullptr ? e->prtClass->id : 0,
                                   (RwUInt32)e->prtPerBatch, 1};
        // This order is what ReadEmitter expects, and EmitterSize must count the same pieces. A
        // change to one of the three needs the others changed too.
        return WriteU32(stream, words, 5) && WriteTable(stream, pt) && WriteTable(stream, e->emtClass->table) &&
               WriteClass(stream, e->prtClass != nullptr ? e->prtClass->id : 0, pt) &&
               WriteClass(stream, e->emtClass->id, e->emtClass->table) &&
               rwParticleRunEmitterCallBacks(rwEMITTERCALLBACKSTREAMWRITE, atomic, e, stream);
    });
    return ok ? stream : nullptr;
}

RwInt32 rwParticleAtomicStreamGetSize(const void* object, RwInt32, RwInt32) {
    // Without emitters the size is 0, not the 4 bytes of a bare header word.
    if (*HeadOf(object) == nullptr) return 0;
    RwInt32 total = 4;
    auto* atomic = static_cast<RwAtomic*>(const_cast<void*>(object));
    ForEachOldestFirst(object, [&](RwParticleEmitter* e) { return total += EmitterSize(atomic, e), true; });
    return total;
}

// The standard emitter data, for each property the class has: 1, 2, 3, 8, 5, 4, 6.

RwParticleEmitter* rwParticleStandardStreamRead(RwAtomic*, RwParticleEmitter* e, void* data) {
    // Runs of fields are read in one go, such as nine reals starting at force, so the order and
    // packing of the members in the property structures are part of the file format. Properties
    // that the class lacks take no space in the stream, so the class must match the one it was
    // written with.
    auto* s = static_cast<RwStream*>(data);
    const RwUInt32 version = rwParticleGlobals().streamVersion;
    if (auto* p = rwPrtEmitterProp<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD)) {
        // The colour is stored twice. colourBytes is read just to step over it, and the packed
        // word gives the colour.
        RwUInt32 colourBytes = 0, colour = 0, texture = 0;
        RwReal uv[8];
        if (!ReadU32(s, &p->seed) || !ReadU32(s, &p->maxPrt) || !ReadF32(s, &p->force.x, 9) ||
            !ReadF32(s, &p->emtEmitGap, 2) || !ReadU32(s, &p->emtPrtEmit, 2) || !ReadF32(s, &p->prtInitVel, 4) ||
            !ReadF32(s, &p->prtInitDir.x, 6) || !ReadF32(s, &p->prtSize.x, 2) || !ReadU32(s, &colourBytes) ||
            !ReadU32(s, &colour) || !ReadF32(s, uv, 8) || !ReadU32(s, &texture))
            return Fail(), nullptr;
        // Checked before the fields are used further. The texture word must be 0 or 1, as another
        // value means that the reading position is wrong.
        if (p->maxPrt < 0 || p->maxPrt > rwPARTICLEMAXPARTICLES || texture > 1) return Fail(), nullptr;
        // Red is in the top byte and alpha in the lowest: 0xFF8000FF gives 255, 128, 0, 255.
        // Shifts make this independent of the byte order in memory.
        p->prtColor = {(RwUInt8)(colour >> 24), (RwUInt8)(colour >> 16), (RwUInt8)(colour >> 8), (RwUInt8)colour};
        std::memcpy(p->prtUV, uv, 16);
        // The last four of the eight reals are kept apart from the two corners, and are written
        // back in the same place.
        std::memcpy(p->further, uv + 4, 16);
        if (texture == 1) {
            RwUInt32 length = 0, chunkVersion = 0;
            if (!RwStreamFindChunk(s, rwCHUNKTEXTURE, &length, &chunkVersion)) return Fail(), nullptr;
            e->texture = RwMaterialGetTextureFunctions()->streamRead(s);
            if (e->texture == nullptr) return Fail(), nullptr;
            // Set as soon as the texture is held, so that StdDestroy releases it even if a later
            // read fails and the emitter is thrown away.
            e->ownsTexture = TRUE;
        }
        // Comes after the texture, not with the other fixed fields. Older files lack it, and the 0
        // from StdCreate stays.
        if (version >= 3 && !ReadF32(s, &p->rotationSpeed)) return Fail(), nullptr;
    }
    // Sixteen reals are four arrays of four: start and end values with their spreads.
    if (auto* p = rwPrtEmitterProp<RwPrtEmitterColor>(e, rwPRTEMITTERCOLOR))
        if (!ReadF32(s, p->start, 16)) return Fail(), nullptr;
    if (auto* p = rwPrtEmitterProp<RwPrtEmitterTexCoords>(e, rwPRTEMITTERTEXCOORDS))
        if (!ReadF32(s, &p->pair[0][0], 16)) return Fail(), nullptr;
    if (auto* p = rwPrtEmitterProp<RwPrtEmitterMatrix>(e, rwPRTEMITTERMATRIX)) {
        RwUInt32 length = 0, chunkVersion = 0;
        // The matrix has a chunk of its own, so its header must be found before the content is
        // read. Twelve plain reals follow for facing and up with their spreads.
        if (!RwStreamFindChunk(s, rwCHUNKMATRIX, &length, &chunkVersion) ||
            RwMatrixStreamRead(s, &p->matrix) == nullptr || !ReadF32(s, &p->facing.x, 12) || !ReadU32(s, &p->flags))
            return Fail(), nullptr;
    }
    if (auto* p = rwPrtEmitterProp<RwPrtEmitterSize>(e, rwPRTEMITTERSIZE))
        if (!ReadF32(s, &p->start.x, 8)) return Fail(), nullptr;
    if (auto* p = rwPrtEmitterProp<RwPrtEmitter2DRotate>(e, rwPRTEMITTER2DROTATE))
        if (!ReadF32(s, &p->start, 4)) return Fail(), nullptr;
    if (auto* p = rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK)) {
        // Two runs, because other members of the property are not stored in the file. In total
        // five words.
        if (!ReadU32(s, &p->updateFlags, 2) || !ReadU32(s, &p->srcBlend, 3)) return Fail(), nullptr;
    }
    return e;
}

// The exact mirror of rwParticleStandardStreamRead: the same properties, in the same order and in
// the same runs.
RwParticleEmitter* rwParticleStandardStreamWrite(RwAtomic*, RwParticleEmitter* e, void* data) {
    auto* s = static_cast<RwStream*>(data);
    if (auto* p = rwPrtEmitterProp<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD)) {
        RwUInt32 colourBytes = 0;
        // The colour as it lies in memory, followed below by the packed form that the reader uses.
        // Both words are needed to keep the fields after them in place.
        std::memcpy(&colourBytes, &p->prtColor, 4);
        const RwUInt32 colour = (RwUInt32)p->prtColor.red << 24 | (RwUInt32)p->prtColor.green << 16 |
                                (RwUInt32)p->prtColor.blue << 8 | p->prtColor.alpha;
        RwReal uv[8];
        std::memcpy(uv, p->prtUV, 16);
        std::memcpy(uv + 4, p->further, 16);
        const RwUInt32 texture = e->texture != nullptr ? 1 : 0;
        if (!WriteU32(s, &p->seed) || !WriteU32(s, &p->maxPrt) || !WriteF32(s, &p->force.x, 9) ||
            !WriteF32(s, &p->emtEmitGap, 2) || !WriteU32(s, &p->emtPrtEmit, 2) || !WriteF32(s, &p->prtInitVel, 4) ||
            !WriteF32(s, &p->prtInitDir.x, 6) || !WriteF32(s, &p->prtSize.x, 2) || !WriteU32(s, &colourBytes) ||
            !WriteU32(s, &colour) || !WriteF32(s, uv, 8) || !WriteU32(s, &texture))
            return nullptr;
        if (texture && RwMaterialGetTextureFunctions()->streamWrite(e->texture, s) == nullptr) return nullptr;
        // Written without a condition, so the data has the layout that the reader expects from
        // version 3 on.
        if (!WriteF32(s, &p->rotationSpeed)) return nullptr;
    }
    if (auto* p = rwPrtEmitterProp<RwPrtEmitterColor>(e, rwPRTEMITTERCOLOR))
        if (!WriteF32(s, p->start, 16)) return nullptr;
    if (auto* p = rwPrtEmitterProp<RwPrtEmitterTexCoords>(e, rwPRTEMITTERTEXCOORDS))
        if (!WriteF32(s, &p->pair[0][0], 16)) return nullptr;
    if (auto* p = rwPrtEmitterProp<RwPrtEmitterMatrix>(e, rwPRTEMITTERMATRIX))
        if (RwMatrixStreamWrite(&p->matrix, s) == nullptr || !WriteF32(s, &p->facing.x, 12) || !WriteU32(s, &p->flags))
            return nullptr;
    if (auto* p = rwPrtEmitterProp<RwPrtEmitterSize>(e, rwPRTEMITTERSIZE))
        if (!WriteF32(s, &p->start.x, 8)) return nullptr;
    if (auto* p = rwPrtEmitterProp<RwPrtEmitter2DRotate>(e, rwPRTEMITTER2DROTATE))
        if (!WriteF32(s, &p->start, 4)) return nullptr;
    if (auto* p = rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK))
        if (!WriteU32(s, &p->updateFlags, 2) || !WriteU32(s, &p->srcBlend, 3)) return nullptr;
    return e;
}

// Must agree with the bytes that rwParticleStandardStreamWrite produces for the same emitter. The
// result goes out through data, and the return value only signals success.
RwParticleEmitter* rwParticleStandardStreamGetSize(RwAtomic*, RwParticleEmitter* e, void* data) {
    RwInt32 size = 0;
    if (rwPrtEmitterProp<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD) != nullptr) {
        // The fixed block: 4 + 4 + 36 + 8 + 8 + 16 + 24 + 8 + 4 + 4 + 32 + 4 = 152, and 4 more for
        // the rotation speed.
        size += 152 + 4;
        if (e->texture != nullptr)
            size += rwCHUNKHEADERSIZE + (RwInt32)RwMaterialGetTextureFunctions()->streamGetSize(e->texture);
    }
    if (rwPrtEmitterProp<RwPrtEmitterColor>(e, rwPRTEMITTERCOLOR) != nullptr) size += 64;
    if (rwPrtEmitterProp<RwPrtEmitterTexCoords>(e, rwPRTEMITTERTEXCOORDS) != nullptr) size += 64;
    // The matrix chunk with its header, twelve reals (48) and the flags word (4).
    if (rwPrtEmitterProp<RwPrtEmitterMatrix>(e, rwPRTEMITTERMATRIX) != nullptr) size += kMatrixChunkBytes + 48 + 4;
    if (rwPrtEmitterProp<RwPrtEmitterSize>(e, rwPRTEMITTERSIZE) != nullptr) size += 32;
    if (rwPrtEmitterProp<RwPrtEmitter2DRotate>(e, rwPRTEMITTER2DROTATE) != nullptr) size += 16;
    // Five words: two from updateFlags and three from srcBlend.
    if (rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK) != nullptr) size += 20;
    *static_cast<RwInt32*>(data) = size;
    return e;
}
