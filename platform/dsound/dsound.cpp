// The DirectSound 8 device object: a reference-counted hold on the shared audio output.
#include "platform/dsound/dsound.h"

#include <atomic>

#include "platform/media/audio_device.h"
#include "platform/win32/win32_refcount.h"

namespace {

// {C50A7E93-F395-4834-9EF6-7FA99DE50966}
const GUID kIID_IDirectSound8 = {0xC50A7E93, 0xF395, 0x4834, {0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5, 0x09, 0x66}};
const GUID kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

std::atomic<int> g_failCreate{0};

// Each device owns one hold on the shared output, taken by DirectSoundCreate8 before construction
// and given back in the destructor when the last reference goes.
class DirectSoundDevice final : public RefCounted<IDirectSound8> {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == kIID_IDirectSound8 || riid == kIID_IUnknown) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
        // The four DSSCL_ levels run from 1 to 4 without gaps, so a range check covers them. The
        // accepted level is only stored.
        if (!window || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        level_ = level;
        return DS_OK;
    }

private:
    ~DirectSoundDevice() override { AudioDeviceRelease(); }
    DWORD level_ = DSSCL_NORMAL;
};

}  // namespace

HRESULT DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* out, LPUNKNOWN outer) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (device || outer) return DSERR_INVALIDPARAM;
    // The failure switch is tested first, so a forced failure never acquires the output and leaves
    // no hold behind. On every failure the caller's pointer is already null.
    if (g_failCreate.load() || !AudioDeviceAcquire()) return DSERR_NODRIVER;
    *out = new DirectSoundDevice();
    return DS_OK;
}

void DirectSoundSetFailCreate(int fail) { g_failCreate.store(fail); }
