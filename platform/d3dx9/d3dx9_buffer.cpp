// ID3DXBuffer: a reference-counted block of bytes.

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/d3dx9/d3dx9.h"

namespace {

// {8BA5FB08-5195-40E2-AC58-0D989C3A0102}
const GUID kIidBuffer = {0x8BA5FB08, 0x5195, 0x40E2, {0xAC, 0x58, 0x0D, 0x98, 0x9C, 0x3A, 0x01, 0x02}};
const GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The count starts at 1, so whoever creates the object already owns one reference, and the last
// Release deletes it. It must therefore live on the heap, made with new.
class Buffer final : public ID3DXBuffer {
public:
    explicit Buffer(DWORD size) : bytes_(size, 0) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == kIidBuffer || riid == kIidUnknown) {
            // The caller gets a counted reference and owes a matching Release.
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The result is kept in a local because refs_ is gone after the delete. The atomic
        // decrement lets just one thread see 0.
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // A zero-size buffer gives null. Otherwise the pointer holds until the last Release, since
    // bytes_ is never resized.
    LPVOID GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
    DWORD GetBufferSize() override { return (DWORD)bytes_.size(); }

private:
    std::vector<unsigned char> bytes_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace

HRESULT D3DXCreateBuffer(DWORD size, LPD3DXBUFFER* buffer) {
    if (!buffer) return D3DXERR_INVALIDDATA;
    *buffer = new (std::nothrow) Buffer(size);
    return *buffer ? S_OK : E_OUTOFMEMORY;
}
