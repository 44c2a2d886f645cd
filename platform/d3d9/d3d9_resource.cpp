// Resources of the software device: surfaces, textures, cube textures,
// vertex and index buffers, vertex declarations, shaders and swap chains.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/d3d9/d3d9_device_local.h"
#include "platform/d3d9/d3d9_vshader.h"

namespace swd3d {

namespace {

// Resources keep their device alive through a binding, so that a device the
// caller released stays valid while resources of it remain.
void HoldDevice(Device* device) {
    if (device) device->Bind();
}
void DropDevice(Device* device) {
    if (device) device->Unbind();
}

// The device goes out with a reference of its own, which the caller must release. A resource
// without a device still succeeds and hands out null.
HRESULT GiveDevice(Device* device, IDirect3DDevice9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = device;
    if (device) device->AddRef();
    return D3D_OK;
}

// Counts the call. Calls that read or write surfaces (finish) first wait for
// the draw the device's workers may still be drawing.
HRESULT TraceCall(Device* device, const char* method, bool finish = true) {
    HRESULT fail = D3D_OK;
    if (!device) return D3D_OK;
    // The wait comes before the call is traced, so even a call that Trace makes fail leaves no
    // draw running on the workers.
    if (finish) device->FinishRaster();
    // When Trace returns true the call ends there, with the code it put in fail. Callers therefore
    // run this before they change any state of their own.
    if (device->Trace(method, &fail)) return fail;
    return D3D_OK;
}

// TraceCall for surface locks and unlocks, with the method's counter slot kept
// by the device: they wait only for what the workers still write into the
// surface or copy from it.
HRESULT ResourceSurfaceTrace(Device* device, const Surface* surface, Device::CallSlot* Device::*slot,
                             const char* method) {
    HRESULT fail = D3D_OK;
    if (!device) return D3D_OK;
    device->FinishRasterFor(surface, true);
    if (device->TraceAt(device->*slot, method, &fail)) return fail;
    return D3D_OK;
}

// A buffer lock, logged with the buffer kind, the byte range and the lock flags
// so that tests can follow how dynamic buffers are filled.
HRESULT TraceBufferLock(Device* device, const char* kind, UINT offset, UINT size, DWORD flags) {
    HRESULT fail = D3D_OK;
    if (!device) return D3D_OK;
    if (device->Trace("Lock", &fail, "%s, %u, %u, %lu", kind, offset, size, static_cast<unsigned long>(flags)))
        return fail;
    return D3D_OK;
}

// Mip generation reads and writes a texture's levels alone (draws that
// sample the texture read its decoded copy): it waits only for what the
// workers still write into a level or copy from one.
void TextureWaitForLevels(Device* device, const TextureBase& t) {
    if (!device) return;
    for (const Surface* s : t.surfaces_)
        device->FinishRasterFor(s, true);
}

}  // namespace

// ---------------------------------------------------------------------------
// Surface

namespace {

FormatInfo ResourceFormatOf(D3DFORMAT format) {
    FormatInfo info;
    FormatDescribe(format, &info);
    return info;
}

}  // namespace

// Clears the bytes the first time someone needs to see them as zeros. One mutex serves all
// surfaces, since each surface needs it only until ready_ is set.
void SurfaceBits::Zero() const {
    static std::mutex zeroing;
    std::lock_guard<std::mutex> lock(zeroing);
    // A thread that waited for the mutex must look again: the one before it may have cleared the
    // bytes and already written to them, and a second memset would wipe that out.
    if (ready_.load(std::memory_order_relaxed)) return;
    if (size_ != 0) std::memset(bytes_, 0, size_);
    // Set after the memset and with release order, so a thread that sees the flag through an
    // acquire load also sees the zeros.
    ready_.store(true, std::memory_order_release);
}

size_t Surface::Bytes(const FormatInfo& info, UINT width, UINT height) {
    return FormatPitch(info, width) * static_cast<size_t>(FormatRows(info, height));
}

// A surface on its own: it works out pitch and size from the format. It takes no binding on the
// device here; the destructor gives one back only where counted_ was set.
Surface::Surface(Device* device, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool, bool lockable,
                 uint8_t* memory)
    : device_(device),
      width_(width),
      height_(height),
      format_(format),
      usage_(usage),
      pool_(pool),
      lockable_(lockable) {
    const FormatInfo info = ResourceFormatOf(format);
    SetUp(info, FormatPitch(info, width), Bytes(info, width, height), memory);
}

// A level inside a texture's block. CreateSurfaces passes the pitch and size it has already worked
// out for the level, so the faces of a cube don't compute them again.
Surface::Surface(RefCounted::Part part, Device* device, UINT width, UINT height, D3DFORMAT format,
                 const FormatInfo& info, UINT pitch, size_t bytes, DWORD usage, D3DPOOL pool, bool lockable,
                 uint8_t* memory)
    : RefCounted(part),
      device_(device),
      width_(width),
      height_(height),
      format_(format),
      usage_(usage),
      pool_(pool),
      lockable_(lockable) {
    SetUp(info, pitch, bytes, memory);
}

// Shared by both constructors. With memory given, the surface uses that piece of its texture's
// block; with null it allocates its own.
void Surface::SetUp(const FormatInfo& info, UINT pitch, size_t bytes, uint8_t* memory) {
    blockBytes_ = info.blockBytes;
    // Block formats have no size per pixel, so this stays 0 for them and code that steps by
    // pixelBytes_ must handle blockBytes_ first.
    pixelBytes_ = info.blockBytes ? 0 : info.bits / 8;
    pitch_ = static_cast<int>(pitch);
    if (memory)
        bits_.Use(memory, bytes);
    else
        bits_.Allocate(bytes);
    // Depth formats keep their working values here as floats, starting at the far plane (1.0) with
    // stencil 0. The bytes in bits_ take part only around a lock.
    if (info.depth) {
        depth_.assign(static_cast<size_t>(width_) * height_, 1.0f);
        stencil_.assign(static_cast<size_t>(width_) * height_, 0);
    }
}

// Levels of a texture skip this: DestroySurfaces clears their device_ first, because the texture
// itself holds the binding and the count.
Surface::~Surface() {
    if (counted_ && device_) {
        device_->ResourceCreated(pool_, -1);
        device_->Unbind();
    }
}

HRESULT Surface::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IDirect3DSurface9*>(this);
    AddRef();
    return S_OK;
}

HRESULT Surface::GetDevice(IDirect3DDevice9** device) { return GiveDevice(device_, device); }

// Hands out the owner with a reference added: the texture for a level, the swap chain for a back
// buffer, otherwise the device. A null container_ fails both casts and so ends at the device.
HRESULT Surface::GetContainer(REFIID, void** container) {
    if (!container) return D3DERR_INVALIDCALL;
    if (TextureBase* t = dynamic_cast<TextureBase*>(container_)) {
        *container = TextureInterface(t);
        t->DoAddRef();
    } else if (SwapChain* chain = dynamic_cast<SwapChain*>(container_)) {
        *container = static_cast<IDirect3DSwapChain9*>(chain);
        chain->DoAddRef();
    } else {
        *container = static_cast<IDirect3DDevice9*>(device_);
        if (device_) device_->AddRef();
    }
    return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = width_;
    desc->Height = height_;
    return D3D_OK;
}

// Checks the request, finds the address of the rectangle's first pixel or block and marks the
// surface locked. The trace comes first, so a lock refused below has still been counted and has
// waited for the workers.
HRESULT Surface::LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    if (HRESULT fail = ResourceSurfaceTrace(device_, this, &Device::lockRectSlot_, "LockRect")) return fail;
    // A surface holds one lock at a time; a second one before UnlockRect is refused, even for
    // another rectangle.
    if (!lockedRect || locked_ || !lockable_) return D3DERR_INVALIDCALL;
    RECT r = {0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
    if (rect) {
        // Empty, inverted or overhanging rectangles are refused rather than clipped.
        if (rect->left < 0 || rect->top < 0 || rect->right > r.right || rect->bottom > r.bottom ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        r = *rect;
    }
    size_t offset;
    if (blockBytes_) {
        // A block can't be entered in the middle, so the corner must lie on a multiple of 4. With
        // 8-byte blocks, a corner at (8, 4) gives 1 * pitch + 2 * 8, which is pitch + 16.
        if ((r.left & 3) || (r.top & 3)) return D3DERR_INVALIDCALL;
        offset = static_cast<size_t>(r.top / 4) * pitch_ + static_cast<size_t>(r.left / 4) * blockBytes_;
    } else {
        // With 4-byte pixels and a pitch of 256, a corner at (3, 2) gives 2 * 256 + 3 * 4 = 524.
        offset = static_cast<size_t>(r.top) * pitch_ + static_cast<size_t>(r.left) * pixelBytes_;
    }
    // A discard lock of the whole surface promises to write every byte: a surface
    // not yet zeroed hands out its memory as it is. Every other lock sees zeros
    // wherever nothing was written.
    const bool whole =
        r.left == 0 && r.top == 0 && r.right == static_cast<LONG>(width_) && r.bottom == static_cast<LONG>(height_);
    const bool overwrite = whole && (flags & D3DLOCK_DISCARD) && !(flags & D3DLOCK_READONLY) && depth_.empty();
    uint8_t* bits = overwrite ? bits_.ForOverwrite() : bits_.data();
    if (!depth_.empty()) {
        // Lockable depth formats show their values in device layout while locked.
        for (size_t i = 0; i < depth_.size(); ++i) {
            if (format_ == D3DFMT_D32F_LOCKABLE) {
                std::memcpy(bits + i * 4, &depth_[i], 4);
            } else {
                // The 16-bit layout maps 0..1 to 0..65535, rounded to nearest: 0.5 gives 32767.5,
                // stored as 32768. The clamp keeps values outside the range from wrapping in the
                // cast.
                uint16_t v = static_cast<uint16_t>(std::lround(std::clamp(depth_[i], 0.0f, 1.0f) * 65535.0f));
                std::memcpy(bits + i * 2, &v, 2);
            }
        }
    }
    // Set only after every check has passed, so a refused lock leaves the surface as it was and
    // needs no UnlockRect.
    locked_ = true;
    // UnlockRect gets no flags, so whether the caller could write is remembered here.
    lockReadOnly_ = (flags & D3DLOCK_READONLY) != 0;
    // What the caller writes through the lock may leave any unused byte.
    if (!lockReadOnly_) xOpaque_ = false;
    lockedRect->Pitch = pitch_;
    lockedRect->pBits = bits + offset;
    return D3D_OK;
}

// Ends the lock and, if it allowed writing, takes over what the caller wrote: the version moves on
// and depth values return to their float form.
HRESULT Surface::UnlockRect() {
    if (HRESULT fail = ResourceSurfaceTrace(device_, this, &Device::unlockRectSlot_, "UnlockRect")) return fail;
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    if (!lockReadOnly_) {
        // Decoded copies remember the version they were made from, so this makes Decoded decode
        // the level again. A read-only lock leaves the version alone and the copy stays current.
        ++version_;
        if (!depth_.empty()) {
            const uint8_t* bits = bits_.data();
            for (size_t i = 0; i < depth_.size(); ++i) {
                if (format_ == D3DFMT_D32F_LOCKABLE) {
                    std::memcpy(&depth_[i], bits + i * 4, 4);
                } else {
                    uint16_t v;
                    std::memcpy(&v, bits + i * 2, 2);
                    // The inverse of the scaling in LockRect: 32768 comes back as about 0.500008.
                    depth_[i] = v / 65535.0f;
                }
            }
        }
    }
    return D3D_OK;
}

// Reads one pixel as ARGB. Coordinates are not checked and must lie within the surface.
uint32_t Surface::ReadArgb(int x, int y) const {
    if (blockBytes_) {
        // A block is decoded whole to get one texel of it. For (6, 5) that is block (1, 1), and
        // within it texel (5 & 3) * 4 + (6 & 3) = 6.
        uint32_t block[16] = {};
        const uint8_t* p = bits_.data() + static_cast<size_t>(y / 4) * pitch_ + (x / 4) * blockBytes_;
        FormatDecodeLevel(format_, p, pitch_, 4, 4, nullptr, false, block);
        return block[(y & 3) * 4 + (x & 3)];
    }
    const uint8_t* p = bits_.data() + static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * pixelBytes_;
    const PALETTEENTRY* palette = nullptr;
    // Only the palettised formats look up the device's current palette; when none is stored under
    // that number, the pointer stays null.
    if (device_ && (format_ == D3DFMT_P8 || format_ == D3DFMT_A8P8)) {
        auto it = device_->palettes_.find(device_->currentPalette_);
        if (it != device_->palettes_.end()) palette = it->second.data();
    }
    return FormatReadPixel(format_, p, palette, true);
}

// Works for formats stored pixel by pixel only, as pixelBytes_ is 0 for block formats. It doesn't
// touch version_: a caller that writes a texture level must raise it afterwards, as GenerateMips
// does once per level.
void Surface::WriteArgb(int x, int y, uint32_t argb) {
    uint8_t* p = bits_.data() + static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * pixelBytes_;
    FormatWritePixel(format_, p, argb);
}

// An unchecked downcast: the pointer must be one of this device's own surfaces. Null stays null.
Surface* SurfaceFrom(IDirect3DSurface9* surface) { return static_cast<Surface*>(surface); }

// ---------------------------------------------------------------------------
// Textures

const DecodedLevel& TextureBase::Decoded(int face, int level, const PALETTEENTRY* palette, uint64_t paletteKey,
                                         bool paletteAlpha) {
    // Held through the whole decoding, so that two threads asking for the same level don't both
    // write its texels. The list gets its size once, so the reference returned stays in place
    // after the mutex is released.
    std::lock_guard<std::mutex> lock(decodeMutex_);
    if (decoded_.empty()) decoded_.resize(surfaces_.size());
    // Surfaces are stored face by face, each with its full chain. In a cube with 4 levels per
    // face, level 1 of face 2 is entry 2 * 4 + 1 = 9.
    UINT mips = static_cast<UINT>(surfaces_.size()) / (cube_ ? 6 : 1);
    Surface* s = surfaces_[face * mips + level];
    DecodedLevel& d = decoded_[face * mips + level];
    // Formats without a palette use key 0, so that a palette change doesn't make them decode
    // again.
    uint64_t key = info_.palette ? paletteKey : 0;
    if (d.version != s->version_ || d.paletteKey != key) {
        d.width = s->width_;
        d.height = s->height_;
        // Every texel is written below: a level decoded again (a video
        // frame) keeps its memory as it is.
        d.texels.resize(static_cast<size_t>(d.width) * d.height);
        if (!info_.depth)
            FormatDecodeLevel(format_, s->bits_.data(), s->pitch_, d.width, d.height, palette, paletteAlpha,
                              d.texels.data());
        else
            for (size_t i = 0; i < d.texels.size(); ++i) {
                // Depth is shown as an opaque grey: 0.5 gives 127.5 + 0.5 = 128, the texel
                // 0xFF808080.
                uint32_t v = static_cast<uint32_t>(std::clamp(s->depth_[i], 0.0f, 1.0f) * 255.0f + 0.5f);
                d.texels[i] = 0xFF000000u | (v << 16) | (v << 8) | v;
            }
        d.version = s->version_;
        d.paletteKey = key;
    }
    return d;
}

// Hands out the level's decoded copy for the caller to fill, already marked as current. Whoever
// takes the pointer must see that the texels are written before anything reads them. Null means
// the copy can't be resized now.
DecodedLevel* TextureBase::DecodedLater(int face, int level) {
    std::lock_guard<std::mutex> lock(decodeMutex_);
    if (decoded_.empty()) decoded_.resize(surfaces_.size());
    UINT mips = static_cast<UINT>(surfaces_.size()) / (cube_ ? 6 : 1);
    const Surface* s = surfaces_[face * mips + level];
    DecodedLevel& d = decoded_[face * mips + level];
    const size_t texels = static_cast<size_t>(s->width_) * s->height_;
    // The size is written only with the texels made anew: draws and
    // decodings on the workers may be reading it.
    if (d.texels.size() != texels || d.width != s->width_) {
        // Making the texels anew could free memory that pending reads still use, so the caller
        // gets null and has to do without.
        if (pendingReads_) return nullptr;
        d.texels.assign(texels, 0);
        d.width = s->width_;
        d.height = s->height_;
    }
    d.version = s->version_;
    // The key that Decoded and DecodedCurrent expect for formats without a palette.
    d.paletteKey = 0;
    return &d;
}

// Whether workers may still use this texture: pending reads of the texture itself, or writes into
// one of its levels. Reads from the levels count only when levelReads asks for them.
bool TextureBase::InFlight(bool levelReads) const {
    if (pendingReads_) return true;
    for (const Surface* s : surfaces_)
        if (s->pendingWrites_ || (levelReads && s->pendingReads_)) return true;
    return false;
}

// The same test as in Decoded, without decoding: true when Decoded would return the copy as it
// stands. Before the first decoding there is no copy, so the answer is false.
bool TextureBase::DecodedCurrent(int face, int level, uint64_t paletteKey) {
    std::lock_guard<std::mutex> lock(decodeMutex_);
    if (decoded_.empty()) return false;
    UINT mips = static_cast<UINT>(surfaces_.size()) / (cube_ ? 6 : 1);
    const Surface* s = surfaces_[face * mips + level];
    const DecodedLevel& d = decoded_[face * mips + level];
    return d.version == s->version_ && d.paletteKey == (info_.palette ? paletteKey : 0);
}

// Lays out and builds all levels of all faces in a single allocation, which DestroySurfaces takes
// apart again. The sizes are worked out for one face and reused for the others.
void TextureBase::CreateSurfaces(Device* device, UINT width, UINT height, UINT faces, UINT mips, bool lockable,
                                 bool lowerLevelsLockable) {
    // One block: the surface objects, then each level on a 64-byte boundary; a
    // chain has at most 32 levels (FullChain of 32-bit sizes).
    FormatDescribe(format_, &info_);
    // Keeps the index within levels[32] below.
    mips = std::min(mips, 32u);
    const size_t count = static_cast<size_t>(faces) * mips;
    struct Level {
        UINT width, height, pitch;
        size_t bytes, offset;
    } levels[32];
    size_t faceBytes = 0;
    for (UINT l = 0; l < mips; ++l) {
        Level& level = levels[l];
        // Each side halves on its own and stops at 1: level 2 of an 8 x 2 texture is 2 x 1.
        level.width = std::max(1u, width >> l);
        level.height = std::max(1u, height >> l);
        level.pitch = FormatPitch(info_, level.width);
        level.bytes = static_cast<size_t>(level.pitch) * FormatRows(info_, level.height);
        level.offset = faceBytes;
        // Rounds up to the next multiple of 64: 100 bytes take 128. For a 16 x 16 texture with 4
        // bytes per pixel and no row padding, the levels take 1024, 256, 64, 64 and 64 bytes, 1472
        // per face.
        faceBytes += (level.bytes + 63) & ~static_cast<size_t>(63);
    }
    // Rounded as well, so that the first level starts on a 64-byte boundary; the block itself is
    // aligned to 64.
    const size_t surfaceBytes = (count * sizeof(Surface) + 63) & ~static_cast<size_t>(63);
    // DestroySurfaces must return the block to the same pool under the same size, so both are
    // kept.
    blockDevice_ = device;
    blockBytes_ = surfaceBytes + faceBytes * faces;
    block_ = device ? device->texturePool_.Take(blockBytes_) : TextureMemoryPool::Allocate(blockBytes_);
    Surface* objects = reinterpret_cast<Surface*>(block_);
    uint8_t* memory = block_ + surfaceBytes;
    Surface* s = objects;
    // The level offsets are the same within each face; only the start moves on by faceBytes.
    for (UINT f = 0; f < faces; ++f, memory += faceBytes)
        for (UINT l = 0; l < mips; ++l, ++s) {
            const Level& level = levels[l];
            // Built in place in the block, so these objects must be ended by an explicit
            // destructor call and not by delete.
            new (s)
                Surface(RefCounted::Part{}, device, level.width, level.height, format_, info_, level.pitch, level.bytes,
                        usage_, pool_, lockable && (l == 0 || lowerLevelsLockable), memory + level.offset);
            s->container_ = this;
        }
    surfaces_.Set(objects, count);
}

// Ends the surfaces and then gives up their memory. It must run while the device still exists, as
// the block goes back to that device's pool. A second call finds no surfaces and no block, and
// does nothing.
void TextureBase::DestroySurfaces() {
    for (Surface* s : surfaces_) {
        s->container_ = nullptr;
        // Without a device the destructor leaves the resource count and the device's bindings
        // alone; both belong to the texture.
        s->device_ = nullptr;
        s->~Surface();
    }
    // The list points at objects inside the block, so it is emptied before the block goes.
    surfaces_.Set(nullptr, 0);
    if (block_ == nullptr) return;
    if (blockDevice_)
        blockDevice_->texturePool_.Give(block_, blockBytes_);
    else
        TextureMemoryPool::Free(block_);
    block_ = nullptr;
}

// ---------------------------------------------------------------------------
// Kept texture blocks

uint8_t* TextureMemoryPool::Allocate(size_t bytes) {
    // Memory from the aligned form of operator new must be released with the same alignment, which
    // is what Free does.
    return static_cast<uint8_t*>(::operator new (bytes, std::align_val_t{64}));
}

void TextureMemoryPool::Free(uint8_t* block) { ::operator delete (block, std::align_val_t{64}); }

// Kept blocks form one list per size, linked through the first bytes of each block, so the link is
// read out before its block is freed.
TextureMemoryPool::~TextureMemoryPool() {
    for (auto& [bytes, head] : kept_)
        while (head) {
            uint8_t* next;
            std::memcpy(&next, head, sizeof(next));
            Free(head);
            head = next;
        }
}

// Returns a kept block of exactly this size, or a new one. A reused block still holds old bytes,
// so its user must not expect zeros.
uint8_t* TextureMemoryPool::Take(size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    // The mutex is taken only while shared_ is set; otherwise calls must come from one thread at a
    // time.
    if (shared_) lock.lock();
    auto it = kept_.find(bytes);
    // A size whose list ran empty keeps its map entry with a null head, so both cases mean that
    // nothing is kept.
    if (it == kept_.end() || it->second == nullptr) {
        // Allocating needs nothing from the pool, so other threads need not wait for it.
        if (lock.owns_lock()) lock.unlock();
        return Allocate(bytes);
    }
    uint8_t* block = it->second;
    // Unlinks the block: the pointer in its first bytes, the next block or null, becomes the head
    // of the list.
    std::memcpy(&it->second, block, sizeof(uint8_t*));
    keptBytes_ -= bytes;
    return block;
}

// Takes over a block whose objects have already ended, since its first bytes are overwritten by
// the link. The size must be the one passed to Take, as it selects the list.
void TextureMemoryPool::Give(uint8_t* block, size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    if (shared_) lock.lock();
    // The limit covers the blocks of all sizes together; a block that would exceed it is freed at
    // once.
    if (keptBytes_ + bytes > kKeptBytes) {
        if (lock.owns_lock()) lock.unlock();
        Free(block);
        return;
    }
    // A size seen for the first time gets a null head, which is then stored in the block as the
    // end of its list.
    uint8_t*& head = kept_[bytes];
    std::memcpy(block, &head, sizeof(uint8_t*));
    head = block;
    keptBytes_ += bytes;
}

// Box-filters every level from the one above (automatic mip-map generation).
void TextureBase::GenerateMips() {
    // Formats whose texels can't be averaged and written back one by one keep their lower levels
    // as they are.
    if (FormatIsBlock(format_) || FormatIsDepth(format_) || format_ == D3DFMT_P8) return;
    UINT mips = static_cast<UINT>(surfaces_.size()) / (cube_ ? 6 : 1);
    for (UINT f = 0; f < (cube_ ? 6u : 1u); ++f) {
        for (UINT l = 1; l < mips; ++l) {
            Surface* src = surfaces_[f * mips + l - 1];
            Surface* dst = surfaces_[f * mips + l];
            for (UINT y = 0; y < dst->height_; ++y) {
                for (UINT x = 0; x < dst->width_; ++x) {
                    uint32_t sum[4] = {0, 0, 0, 0};
                    int n = 0;
                    for (UINT dy = 0; dy < 2; ++dy)
                        for (UINT dx = 0; dx < 2; ++dx) {
                            // Where the level above is only one pixel wide or high, the clamp
                            // reads that pixel twice. Four samples are added in every case, so the
                            // weights stay even.
                            UINT sx = std::min(x * 2 + dx, src->width_ - 1),
                                 sy = std::min(y * 2 + dy, src->height_ - 1);
                            uint32_t c = src->ReadArgb(static_cast<int>(sx), static_cast<int>(sy));
                            for (int k = 0; k < 4; ++k)
                                sum[k] += (c >> (k * 8)) & 255;
                            ++n;
                        }
                    uint32_t c = 0;
                    // Each channel is averaged by itself and rounded to nearest: 10, 11, 11 and 11
                    // add up to 43, and (43 + 2) / 4 = 11. A plain division would give 10.
                    for (int k = 0; k < 4; ++k)
                        c |= ((sum[k] + n / 2) / n) << (k * 8);
                    dst->WriteArgb(static_cast<int>(x), static_cast<int>(y), c);
                }
            }
            // Raised once the level is complete, so that its decoded copy is made anew. The top
            // level is only read and keeps its version.
            ++dst->version_;
        }
    }
}

namespace {

// Levels down to 1 x 1, the longer side deciding: 8 x 2, 4 x 1, 2 x 1 and 1 x 1 make 4.
UINT FullChain(UINT w, UINT h) {
    UINT n = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++n;
    }
    return n;
}

// Render targets, depth-stencil textures and depth formats can't be locked; in the default pool
// only dynamic textures can.
bool TextureLockable(DWORD usage, D3DPOOL pool, D3DFORMAT format) {
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return false;
    if (pool == D3DPOOL_DEFAULT && !(usage & D3DUSAGE_DYNAMIC)) return false;
    return !FormatIsDepth(format);
}

}  // namespace

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : device_(device) {
    HoldDevice(device);
    format_ = format;
    usage_ = usage;
    pool_ = pool;
    UINT full = FullChain(width, height);
    // Zero levels asks for the full chain, and a count beyond it is cut: for 256 x 256 both 0 and
    // 20 give 9. Automatic generation needs the full chain whatever was asked for.
    UINT mips = (levels == 0 || (usage & D3DUSAGE_AUTOGENMIPMAP)) ? full : std::min(levels, full);
    // With automatic generation the lower levels exist but are not offered: the methods check
    // against levels_, while surfaces_ holds the whole chain.
    levels_ = (usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : mips;
    CreateSurfaces(device, width, height, 1, mips, TextureLockable(usage, pool, format),
                   !(usage & D3DUSAGE_AUTOGENMIPMAP));
}

Texture::~Texture() {
    // The surfaces go first and the binding last: the texture's block returns to the device's
    // pool, and dropping the binding may end the device.
    DestroySurfaces();
    if (device_) device_->ResourceCreated(pool_, -1);
    DropDevice(device_);
}

HRESULT Texture::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IDirect3DTexture9*>(this);
    AddRef();
    return S_OK;
}

HRESULT Texture::GetDevice(IDirect3DDevice9** device) { return GiveDevice(device_, device); }

// Takes effect for managed textures only, limited to the last level. Returns the previous value
// either way.
DWORD Texture::SetLOD(DWORD lod) {
    DWORD old = lod_;
    if (pool_ == D3DPOOL_MANAGED) lod_ = std::min(lod, levels_ - 1);
    return old;
}

HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filterType) {
    if (filterType != D3DTEXF_POINT && filterType != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    // Only remembered: GenerateMips uses its box filter whichever type is set.
    autoGenFilter_ = filterType;
    return D3D_OK;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= levels_) return D3DERR_INVALIDCALL;
    HRESULT hr = surfaces_[level]->GetDesc(desc);
    // Touched only on success, because GetDesc is also what refuses a null desc.
    if (SUCCEEDED(hr)) desc->Type = D3DRTYPE_SURFACE;
    return hr;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (!surface || level >= levels_) return D3DERR_INVALIDCALL;
    *surface = surfaces_[level];
    // The surface object lies inside the texture's block, so the reference is taken on the
    // texture: that keeps both alive.
    DoAddRef();
    return D3D_OK;
}

void Texture::GenerateMipSubLevels() {
    // Workers may still be drawing into the level that the others are made from, or copying from
    // one about to be overwritten.
    TextureWaitForLevels(device_, *this);
    GenerateMips();
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    if (level >= levels_) return D3DERR_INVALIDCALL;
    return surfaces_[level]->LockRect(lockedRect, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= levels_) return D3DERR_INVALIDCALL;
    return surfaces_[level]->UnlockRect();
}

CubeTexture::CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : device_(device) {
    HoldDevice(device);
    cube_ = true;
    format_ = format;
    usage_ = usage;
    pool_ = pool;
    UINT full = FullChain(edge, edge);
    UINT mips = (levels == 0 || (usage & D3DUSAGE_AUTOGENMIPMAP)) ? full : std::min(levels, full);
    levels_ = (usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : mips;
    // Six full chains in one block: an edge of 64 gives 7 levels per face and 42 surfaces. Where
    // automatic generation hides the lower levels, the check against levels_ in LockRect keeps
    // callers out of them.
    CreateSurfaces(device, edge, edge, 6, mips, TextureLockable(usage, pool, format), true);
}

CubeTexture::~CubeTexture() {
    DestroySurfaces();
    if (device_) device_->ResourceCreated(pool_, -1);
    DropDevice(device_);
}

HRESULT CubeTexture::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IDirect3DCubeTexture9*>(this);
    AddRef();
    return S_OK;
}

HRESULT CubeTexture::GetDevice(IDirect3DDevice9** device) { return GiveDevice(device_, device); }

DWORD CubeTexture::SetLOD(DWORD lod) {
    DWORD old = lod_;
    if (pool_ == D3DPOOL_MANAGED) lod_ = std::min(lod, levels_ - 1);
    return old;
}

HRESULT CubeTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filterType) {
    if (filterType != D3DTEXF_POINT && filterType != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    autoGenFilter_ = filterType;
    return D3D_OK;
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= levels_) return D3DERR_INVALIDCALL;
    return surfaces_[level]->GetDesc(desc);
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
    // The step from face to face is the length of the chain really stored, which is more than
    // levels_ when the lower levels are generated automatically.
    UINT mips = static_cast<UINT>(surfaces_.size()) / 6;
    // The cast to unsigned turns a negative face into a large number, so one comparison covers
    // both ends.
    if (!surface || level >= levels_ || static_cast<UINT>(face) > 5) return D3DERR_INVALIDCALL;
    *surface = surfaces_[face * mips + level];
    DoAddRef();
    return D3D_OK;
}

void CubeTexture::GenerateMipSubLevels() {
    TextureWaitForLevels(device_, *this);
    GenerateMips();
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                              DWORD flags) {
    UINT mips = static_cast<UINT>(surfaces_.size()) / 6;
    if (level >= levels_ || static_cast<UINT>(face) > 5) return D3DERR_INVALIDCALL;
    return surfaces_[face * mips + level]->LockRect(lockedRect, rect, flags);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    UINT mips = static_cast<UINT>(surfaces_.size()) / 6;
    if (level >= levels_ || static_cast<UINT>(face) > 5) return D3DERR_INVALIDCALL;
    return surfaces_[face * mips + level]->UnlockRect();
}

// TextureBase is a different base from the interface, so the way to it leads through the concrete
// class, where the casts adjust the pointer. Other kinds of texture give null.
TextureBase* TextureFromInterface(IDirect3DBaseTexture9* texture) {
    if (!texture) return nullptr;
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE) return static_cast<CubeTexture*>(texture);
    if (texture->GetType() == D3DRTYPE_TEXTURE) return static_cast<Texture*>(texture);
    return nullptr;
}

// The way back, with cube_ telling which concrete class the object is.
IDirect3DBaseTexture9* TextureInterface(TextureBase* texture) {
    if (!texture) return nullptr;
    if (texture->cube_) return static_cast<CubeTexture*>(texture);
    return static_cast<Texture*>(texture);
}

// ---------------------------------------------------------------------------
// Buffers

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : device_(device), data_(length, 0), usage_(usage), fvf_(fvf), pool_(pool) {
    HoldDevice(device);
}

VertexBuffer::~VertexBuffer() {
    // The count goes down before the binding is dropped, since the device may not outlive that.
    device_->ResourceCreated(pool_, -1);
    DropDevice(device_);
}

HRESULT VertexBuffer::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IDirect3DVertexBuffer9*>(this);
    AddRef();
    return S_OK;
}

HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** device) { return GiveDevice(device_, device); }

// Draws finish before Draw* returns, so discard and no-overwrite locks can both
// hand out the buffer's own memory: nothing still reads it.
HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    // Draws copy the vertices and indices they read, so buffers need not wait for them.
    if (HRESULT fail = TraceBufferLock(device_, "vertex", offset, size, flags)) return fail;
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    // Compares with what is left after offset, as a sum could wrap: offset 90 and size 0xFFFFFFFF
    // add up to 89 in 32 bits and would pass for a buffer of 100. A size of 0 skips this part, and
    // an offset at the very end is accepted.
    if (offset > data_.size() || (size && size > data_.size() - offset)) return D3DERR_INVALIDCALL;
    if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !(usage_ & D3DUSAGE_DYNAMIC)) {
        // Direct3D ignores these flags on static buffers.
    }
    // Unlike surfaces, buffers may be locked several times over; each Unlock takes one off.
    ++lockCount_;
    // Counted when the lock is given, before the caller has written anything. Read-only locks
    // don't count.
    if (!(flags & D3DLOCK_READONLY)) ++writes_;
    *data = data_.data() + offset;
    return D3D_OK;
}

HRESULT VertexBuffer::Unlock() {
    // No wait here, as draws work on copies of the vertices.
    if (HRESULT fail = TraceCall(device_, "Unlock", false)) return fail;
    // An Unlock without a lock succeeds and leaves the count at 0.
    if (lockCount_ > 0) --lockCount_;
    return D3D_OK;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = D3DFMT_VERTEXDATA;
    desc->Type = D3DRTYPE_VERTEXBUFFER;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Size = static_cast<UINT>(data_.size());
    desc->FVF = fvf_;
    return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : device_(device), data_(length, 0), usage_(usage), format_(format), pool_(pool) {
    HoldDevice(device);
}

IndexBuffer::~IndexBuffer() {
    device_->ResourceCreated(pool_, -1);
    DropDevice(device_);
}

HRESULT IndexBuffer::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IDirect3DIndexBuffer9*>(this);
    AddRef();
    return S_OK;
}

HRESULT IndexBuffer::GetDevice(IDirect3DDevice9** device) { return GiveDevice(device_, device); }

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    if (HRESULT fail = TraceBufferLock(device_, "index", offset, size, flags)) return fail;
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    // The same range check as for vertex buffers, again by subtraction so that it can't wrap.
    if (offset > data_.size() || (size && size > data_.size() - offset)) return D3DERR_INVALIDCALL;
    ++lockCount_;
    *data = data_.data() + offset;
    return D3D_OK;
}

HRESULT IndexBuffer::Unlock() {
    if (HRESULT fail = TraceCall(device_, "Unlock", false)) return fail;
    if (lockCount_ > 0) --lockCount_;
    return D3D_OK;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_INDEXBUFFER;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Size = static_cast<UINT>(data_.size());
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Declarations and shaders

VertexDeclaration::VertexDeclaration(Device* device, const D3DVERTEXELEMENT9* elements, UINT count)
    : device_(device), elements_(elements, elements + count) {
    HoldDevice(device);
}

VertexDeclaration::~VertexDeclaration() { DropDevice(device_); }

HRESULT VertexDeclaration::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IDirect3DVertexDeclaration9*>(this);
    AddRef();
    return S_OK;
}

HRESULT VertexDeclaration::GetDevice(IDirect3DDevice9** device) { return GiveDevice(device_, device); }

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) {
    if (!numElements) return D3DERR_INVALIDCALL;
    // The caller's array must have room for all elements; no capacity is passed in. Calling first
    // with null elements gives the count to allocate.
    if (elements) std::copy(elements_.begin(), elements_.end(), elements);
    *numElements = static_cast<UINT>(elements_.size());
    return D3D_OK;
}

// A shader's token stream as GetFunction hands it out: the size alone when data is
// null, else the tokens when the caller's buffer holds them.
static HRESULT CopyShaderTokens(const std::vector<DWORD>& tokens, void* data, UINT* size) {
    if (!size) return D3DERR_INVALIDCALL;
    UINT bytes = static_cast<UINT>(tokens.size() * 4);
    if (data) {
        // On entry size holds the room in the caller's buffer: 10 tokens need 40 bytes, so 36 is
        // refused, with buffer and size left unchanged.
        if (*size < bytes) return D3DERR_INVALIDCALL;
        std::memcpy(data, tokens.data(), bytes);
    }
    *size = bytes;
    return D3D_OK;
}

// The shader owns the program from here on and destroys it in its destructor, so a program must
// not be given to two shaders.
VertexShader::VertexShader(Device* device, VsProgram* program, std::vector<DWORD> tokens)
    : device_(device), program_(program), tokens_(std::move(tokens)) {
    HoldDevice(device);
}

VertexShader::~VertexShader() {
    VsProgramDestroy(program_);
    DropDevice(device_);
}

HRESULT VertexShader::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IDirect3DVertexShader9*>(this);
    AddRef();
    return S_OK;
}

HRESULT VertexShader::GetDevice(IDirect3DDevice9** device) { return GiveDevice(device_, device); }

HRESULT VertexShader::GetFunction(void* data, UINT* size) { return CopyShaderTokens(tokens_, data, size); }

PixelShader::PixelShader(Device* device, PsProgram* program, std::vector<DWORD> tokens)
    : device_(device), program_(program), tokens_(std::move(tokens)) {
    HoldDevice(device);
}

PixelShader::~PixelShader() {
    // The program was handed over at construction, as with vertex shaders, and ends with the
    // shader.
    PsProgramDestroy(program_);
    DropDevice(device_);
}

HRESULT PixelShader::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IDirect3DPixelShader9*>(this);
    AddRef();
    return S_OK;
}

HRESULT PixelShader::GetDevice(IDirect3DDevice9** device) { return GiveDevice(device_, device); }

HRESULT PixelShader::GetFunction(void* data, UINT* size) { return CopyShaderTokens(tokens_, data, size); }

// ---------------------------------------------------------------------------
// Swap chains

SwapChain::SwapChain(Device* device, const D3DPRESENT_PARAMETERS& pp, bool implicit)
    : device_(device), pp_(pp), implicit_(implicit) {
    // An implicit chain takes no binding on the device, and its destructor accordingly gives none
    // back.
    if (!implicit) HoldDevice(device);
    bool lockable = (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    backBuffer_ = new Surface(implicit ? nullptr : device, pp.BackBufferWidth, pp.BackBufferHeight, pp.BackBufferFormat,
                              D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, lockable);
    // Set afterwards for both kinds of chain, so that the back buffer of an implicit one also
    // knows its device for locks and GetDevice.
    backBuffer_->device_ = device;
    // The back buffer lives as long as the swap chain.
    backBuffer_->container_ = this;
}

SwapChain::~SwapChain() {
    backBuffer_->container_ = nullptr;
    // The chain owns the back buffer; its destructor deletes the surface directly.
    delete backBuffer_;
    if (!implicit_) {
        device_->ResourceCreated(D3DPOOL_DEFAULT, -1);
        DropDevice(device_);
    }
}

HRESULT SwapChain::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IDirect3DSwapChain9*>(this);
    AddRef();
    return S_OK;
}

// Shows the back buffer in a window. The trace also waits for the workers, so the picture is
// complete before it is read.
HRESULT SwapChain::Present(const RECT*, const RECT*, HWND destWindowOverride, const void*, DWORD) {
    if (HRESULT fail = TraceCall(device_, "SwapChainPresent")) return fail;
    if (device_->loss_ != Device::Loss::None) return D3DERR_DEVICELOST;
    // The window given with the call wins over the one from the presentation parameters.
    PresentToWindow(destWindowOverride ? destWindowOverride : pp_.hDeviceWindow, backBuffer_);
    return D3D_OK;
}

HRESULT SwapChain::GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
    // A chain has a single back buffer, so only index 0 exists.
    if (!surface || backBuffer != 0) return D3DERR_INVALIDCALL;
    *surface = backBuffer_;
    // Here the reference is taken on the surface itself, not on its container as for texture
    // levels.
    backBuffer_->AddRef();
    return D3D_OK;
}

HRESULT SwapChain::GetDisplayMode(D3DDISPLAYMODE* mode) { return device_->GetDisplayMode(0, mode); }

HRESULT SwapChain::GetDevice(IDirect3DDevice9** device) { return GiveDevice(device_, device); }

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* pp) {
    if (!pp) return D3DERR_INVALIDCALL;
    *pp = pp_;
    return D3D_OK;
}

}  // namespace swd3d
