/*
 * Lets plugins append their own data to an engine object and take part in its life and its
 * streaming. Each registry holds a list of entries in registration order; adding one reserves an
 * offset in the object and grows its size, and the stream and rights callbacks are attached to
 * that entry afterwards by plugin ID. Constructing, copying, reading and writing then walk the
 * list or look up an ID, and pass the entry's offset and size to its callback. The entries come
 * from one shared pool, so the module has to be opened before plugins are added, and closing it
 * empties the registries that received any.
 */
#include "engine/core/rw_plugin.h"

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"

namespace {

// Null while the module is closed, which is how adding a plugin is refused before opening or after
// closing.
RwFreeList* g_entryPool = nullptr;
// With pool allocation bypassed the entries cannot be walked through their pool,
// so the registries that received entries are remembered instead.
RwPluginRegistry** g_bypassRegistries = nullptr;
RwInt32 g_bypassRegistryCount = 0;

// Stands in for a missing constructor or destructor, so the walks can call without testing for
// null. Returning the object counts as success in RwPluginRegistryInitObject.
void* DefaultCallback(void* object, RwInt32, RwInt32) { return object; }
void* DefaultCopy(void* dst, const void*, RwInt32, RwInt32) { return dst; }

// Linear search by ID. RwPluginRegistryAddPlugin does not add a second entry for an ID, so the
// first match is the only one.
RwPluginRegEntry* FindEntry(const RwPluginRegistry* reg, RwUInt32 pluginID) {
    for (RwPluginRegEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry)
        if (e->pluginID == pluginID) return e;
    return nullptr;
}

// Only forgets the entries and gives the struct its size without plugins back; freeing the entries
// is left to the caller.
void ResetRegistry(RwPluginRegistry* reg) {
    reg->sizeOfStruct = reg->origSizeOfStruct;
    reg->firstRegEntry = nullptr;
    reg->lastRegEntry = nullptr;
}

// Lists each registry once, however many plugins it receives, and returns false only when the list
// cannot grow.
bool RememberRegistry(RwPluginRegistry* reg) {
    for (RwInt32 i = 0; i < g_bypassRegistryCount; ++i)
        if (g_bypassRegistries[i] == reg) return true;
    auto* grown = static_cast<RwPluginRegistry**>(RwRealloc(g_bypassRegistries,
                                                            sizeof(RwPluginRegistry*) * (g_bypassRegistryCount + 1),
                                                            rwMEMHINTDURGLOBAL | rwMEMHINTFLAGRESIZABLE));
    if (grown == nullptr) return false;
    g_bypassRegistries = grown;
    g_bypassRegistries[g_bypassRegistryCount++] = reg;
    return true;
}

// Called for each entry in use. Entries of the same registry reset it repeatedly, which changes
// nothing after the first time, and no list links are followed, so the order of the walk does not
// matter.
void ReleaseEntryInPool(void* entry, void*) {
    auto* e = static_cast<RwPluginRegEntry*>(entry);
    if (e->parentRegistry) ResetRegistry(e->parentRegistry);
    RwFreeListFree(g_entryPool, e);
}

}  // namespace

RwBool rwPluginRegistryModuleOpen(void) {
    g_entryPool = RwFreeListCreateAndPreallocate(sizeof(RwPluginRegEntry), 64, 0, 1, nullptr, rwMEMHINTDURGLOBAL);
    return g_entryPool != nullptr;
}

// Returns the entries before destroying their pool. The registries themselves survive, empty and
// at their original size, so plugins can be registered afresh after the next opening.
void rwPluginRegistryModuleClose(void) {
    if (g_entryPool == nullptr) return;
    if (rwEngineFreeListsBypassed) {
        for (RwInt32 i = 0; i < g_bypassRegistryCount; ++i) {
            RwPluginRegEntry* e = g_bypassRegistries[i]->firstRegEntry;
            while (e != nullptr) {
                RwPluginRegEntry* next = e->nextRegEntry;
                RwFree(e);
                e = next;
            }
            ResetRegistry(g_bypassRegistries[i]);
        }
        RwFree(g_bypassRegistries);
        g_bypassRegistries = nullptr;
        g_bypassRegistryCount = 0;
    } else {
        RwFreeListForAllUsed(g_entryPool, ReleaseEntryInPool, nullptr);
    }
    RwFreeListDestroy(g_entryPool);
    g_entryPool = nullptr;
}

// Returns the offset of the plugin's extension within the object, or -1 on failure. Callers have
// to test for -1 and not for zero.
RwInt32 RwPluginRegistryAddPlugin(RwPluginRegistry* reg, RwInt32 size, RwUInt32 pluginID,
                                  RwPluginObjectConstructor constructCB, RwPluginObjectDestructor destructCB,
                                  RwPluginObjectCopy copyCB) {
    if (g_entryPool == nullptr || reg == nullptr || size < 0) return -1;
    // Sizes are fixed once the engine has been opened: an object allocated at the earlier size
    // would have no room for a later extension.
    if (RwEngineGetOpenCount() != 0) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORPLUGINREFUSED);
        return -1;
    }
    // Done before an entry is allocated, so that no entry hangs on a registry the module close
    // would not visit. If a later step fails, the registry merely stays listed.
    if (rwEngineFreeListsBypassed && !RememberRegistry(reg)) return -1;
    if (RwPluginRegEntry* existing = FindEntry(reg, pluginID)) {
        // The registration is not repeated; the caller carries on with the earlier one.
        RwErrorRaise(rwERROROWNERENGINE, rwERRORPLUGINREFUSED);
        // The earlier entry keeps its own size and callbacks; the arguments of this call are
        // dropped.
        return existing->offset;
    }
    // Extensions start and end on a pointer's size, so that every extension, which may
    // hold pointers, is aligned on 64-bit builds as well.
    constexpr RwInt32 kAlign = static_cast<RwInt32>(sizeof(void*));
    // With 8-byte pointers, a struct of 20 bytes and a plugin of 5 give offset 24 and a new size
    // of 24 + 8 = 32.
    const RwInt32 offset = (reg->sizeOfStruct + kAlign - 1) & ~(kAlign - 1);
    const RwInt32 newSize = offset + ((size + kAlign - 1) & ~(kAlign - 1));
    // A maximum of zero means no limit. The registry's size and list are still untouched here, so
    // a refusal leaves both as they were.
    if (reg->maxSizeOfStruct != 0 && newSize > reg->maxSizeOfStruct) return -1;

    auto* e = static_cast<RwPluginRegEntry*>(rwFreeListAlloc(g_entryPool, rwMEMHINTDURGLOBAL));
    if (e == nullptr) return -1;
    e->offset = offset;
    // The size as requested, not rounded up; this is what the callbacks receive.
    e->size = size;
    e->pluginID = pluginID;
    // The stream and rights callbacks stay null until they are attached, so their users test them
    // before calling.
    e->readCB = nullptr;
    e->writeCB = nullptr;
    e->getSizeCB = nullptr;
    e->alwaysCB = nullptr;
    e->rightsCB = nullptr;
    e->constructCB = constructCB ? constructCB : DefaultCallback;
    e->destructCB = destructCB ? destructCB : DefaultCallback;
    e->copyCB = copyCB ? copyCB : DefaultCopy;
    e->reserved = nullptr;
    e->nextRegEntry = nullptr;
    // Appending keeps the list in registration order, and the back link lets destruction run in
    // reverse.
    e->prevRegEntry = reg->lastRegEntry;
    e->parentRegistry = reg;
    if (reg->lastRegEntry)
        reg->lastRegEntry->nextRegEntry = e;
    else
        reg->firstRegEntry = e;
    reg->lastRegEntry = e;
    reg->sizeOfStruct = newSize;
    return offset;
}

RwInt32 RwPluginRegistryGetPluginOffset(const RwPluginRegistry* reg, RwUInt32 pluginID) {
    const RwPluginRegEntry* e = FindEntry(reg, pluginID);
    return e ? e->offset : -1;
}

// The plugin must already be registered, otherwise -1 is returned. All three callbacks are
// replaced together, so a null argument clears an earlier one.
RwInt32 RwPluginRegistryAddPluginStream(RwPluginRegistry* reg, RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                        RwPluginDataChunkWriteCallBack writeCB,
                                        RwPluginDataChunkGetSizeCallBack getSizeCB) {
    RwPluginRegEntry* e = FindEntry(reg, pluginID);
    if (e == nullptr) return -1;
    e->readCB = readCB;
    e->writeCB = writeCB;
    e->getSizeCB = getSizeCB;
    return e->offset;
}

// Attaches the callback that runs at the end of RwPluginRegistryReadDataChunks, whether or not the
// stream held data for this plugin.
RwInt32 RwPluginRegistryAddPluginStreamAlwaysCB(RwPluginRegistry* reg, RwUInt32 pluginID,
                                                RwPluginDataChunkAlwaysCallBack alwaysCB) {
    RwPluginRegEntry* e = FindEntry(reg, pluginID);
    if (e == nullptr) return -1;
    e->alwaysCB = alwaysCB;
    return e->offset;
}

RwInt32 RwPluginRegistryAddPluginStreamRightsCB(RwPluginRegistry* reg, RwUInt32 pluginID,
                                                RwPluginDataChunkRightsCallBack rightsCB) {
    RwPluginRegEntry* e = FindEntry(reg, pluginID);
    if (e == nullptr) return -1;
    e->rightsCB = rightsCB;
    return e->offset;
}

const RwPluginRegistry* RwPluginRegistryInitObject(const RwPluginRegistry* reg, void* object) {
    for (RwPluginRegEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry) {
        // The plugin that fails is not destructed itself. If the third of three fails, the second
        // and then the first are undone.
        if (e->constructCB(object, e->offset, e->size) == nullptr) {
            // Undo the ones already constructed, newest first.
            for (RwPluginRegEntry* d = e->prevRegEntry; d != nullptr; d = d->prevRegEntry)
                d->destructCB(object, d->offset, d->size);
            return nullptr;
        }
    }
    return reg;
}

// Runs newest first, the reverse of construction, so a plugin can still rely on those registered
// before it. The destructors' results are ignored.
const RwPluginRegistry* RwPluginRegistryDeInitObject(const RwPluginRegistry* reg, void* object) {
    for (RwPluginRegEntry* e = reg->lastRegEntry; e != nullptr; e = e->prevRegEntry)
        e->destructCB(object, e->offset, e->size);
    return reg;
}

// Copies in registration order and ignores the callbacks' results, so a failed copy does not show
// in the return value.
const RwPluginRegistry* RwPluginRegistryCopyObject(const RwPluginRegistry* reg, void* dstObject,
                                                   const void* srcObject) {
    for (RwPluginRegEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry)
        e->copyCB(dstObject, srcObject, e->offset, e->size);
    return reg;
}

namespace {
// An extension chunk claiming more bytes than the stream still holds runs past its end
// (the error a read there would give); its sub-chunk lengths would otherwise size the
// plugins' buffers from a false claim.
bool FitsInStream(const RwStream* stream, RwUInt32 length) {
    if (length <= RwStreamBytesLeft(stream)) return true;
    RwErrorRaise(rwERROROWNERENGINE, rwERRORENDOFSTREAM);
    return false;
}
}  // namespace

// Returns null at the first failure. Plugins whose sub-chunks were read before that keep what they
// stored in the object, and the stream stays where reading stopped.
const RwPluginRegistry* RwPluginRegistryReadDataChunks(const RwPluginRegistry* reg, RwStream* stream, void* object) {
    RwUInt32 length = 0;
    RwUInt32 version = 0;
    if (!RwStreamFindChunk(stream, rwCHUNKEXTENSION, &length, &version) || !FitsInStream(stream, length))
        return nullptr;
    // length is what remains of the extension chunk. It is unsigned, so each subtraction below
    // follows a check that it cannot wrap.
    while (length > 0) {
        RwUInt32 subType = 0, subLength = 0;
        // A sub-chunk must fit in what is left of the extension chunk.
        if (length < rwCHUNKHEADERSIZE) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
            return nullptr;
        }
        if (!RwStreamReadChunkHeaderInfo(stream, &subType, &subLength, nullptr, nullptr)) return nullptr;
        length -= rwCHUNKHEADERSIZE;
        // Callbacks receive the length as a signed count.
        if (subLength > length || subLength > 0x7FFFFFFFu) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
            return nullptr;
        }
        RwPluginRegEntry* e = FindEntry(reg, subType);
        if (e != nullptr && e->readCB != nullptr) {
            // The callback has to consume exactly subLength bytes: the loop deducts that many
            // whatever was read, and takes the next bytes for a header.
            if (e->readCB(stream, (RwInt32)subLength, object, e->offset, e->size) == nullptr) return nullptr;
        } else if (subLength > 0 && RwStreamSkip(stream, subLength) == nullptr) {
            return nullptr;
        }
        length -= subLength;
    }
    // Runs only after all sub-chunks have been read, and for an empty extension chunk too, so a
    // plugin can settle its data when the stream brought none.
    for (RwPluginRegEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry)
        if (e->alwaysCB != nullptr && !e->alwaysCB(object, e->offset, e->size)) return nullptr;
    return reg;
}

// Counts each plugin's data plus its sub-chunk header, but not the header of the extension chunk
// itself. A size of zero or less adds nothing, not even a header.
RwInt32 RwPluginRegistryGetSize(const RwPluginRegistry* reg, const void* object) {
    RwInt32 total = 0;
    for (RwPluginRegEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry) {
        if (e->getSizeCB == nullptr) continue;
        const RwInt32 size = e->getSizeCB(object, e->offset, e->size);
        if (size > 0) total += size + rwCHUNKHEADERSIZE;
    }
    return total;
}

const RwPluginRegistry* RwPluginRegistryWriteDataChunks(const RwPluginRegistry* reg, RwStream* stream,
                                                        const void* object) {
    // The extension header goes out before any data, so its length has to be known now. Each
    // getSizeCB is asked again below and has to give the same answer, or the header would not
    // match what follows.
    const RwInt32 total = RwPluginRegistryGetSize(reg, object);
    if (!RwStreamWriteChunkHeaderCurrent(stream, rwCHUNKEXTENSION, (RwUInt32)total)) return nullptr;
    for (RwPluginRegEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry) {
        if (e->getSizeCB == nullptr || e->writeCB == nullptr) continue;
        const RwInt32 size = e->getSizeCB(object, e->offset, e->size);
        // Matches RwPluginRegistryGetSize, which leaves such plugins out of the total.
        if (size <= 0) continue;
        if (!RwStreamWriteChunkHeaderCurrent(stream, e->pluginID, (RwUInt32)size)) return nullptr;
        if (e->writeCB(stream, size, object, e->offset, e->size) == nullptr) return nullptr;
    }
    return reg;
}

// Steps over the extension sub-chunk by sub-chunk, with the same length checks as reading but
// without calling any plugin. The registry is not consulted, only returned to signal success.
const RwPluginRegistry* RwPluginRegistrySkipDataChunks(const RwPluginRegistry* reg, RwStream* stream) {
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwCHUNKEXTENSION, &length, nullptr) || !FitsInStream(stream, length)) return nullptr;
    while (length > 0) {
        RwUInt32 subLength = 0;
        if (length < rwCHUNKHEADERSIZE) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
            return nullptr;
        }
        if (!RwStreamReadChunkHeaderInfo(stream, nullptr, &subLength, nullptr, nullptr)) return nullptr;
        length -= rwCHUNKHEADERSIZE;
        if (subLength > length) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
            return nullptr;
        }
        if (subLength > 0 && RwStreamSkip(stream, subLength) == nullptr) return nullptr;
        length -= subLength;
    }
    return reg;
}

// Returns null when the plugin is not registered, has no rights callback, or its callback answers
// zero or less; otherwise the registry. extraData is handed through unchanged.
const RwPluginRegistry* RwPluginRegistryInvokeRights(const RwPluginRegistry* reg, RwUInt32 pluginID, void* object,
                                                     RwUInt32 extraData) {
    RwPluginRegEntry* e = FindEntry(reg, pluginID);
    if (e == nullptr || e->rightsCB == nullptr) return nullptr;
    if (e->rightsCB(object, e->offset, e->size, extraData) <= 0) return nullptr;
    return reg;
}
