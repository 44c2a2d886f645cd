// DirectSound 8 subset: the one device object that the sound library, the radio and the
// video player share. The device stands for the process's audio output (an OpenAL device
// and context); it is only created, given a cooperative level, handed on and released.
#pragma once

#include "platform/win32/win32_types.h"

#define DS_OK S_OK
#define DSERR_ALLOCATED ((HRESULT)0x8878000AL)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_NODRIVER ((HRESULT)0x88780078L)

#define DSSCL_NORMAL 0x00000001
#define DSSCL_PRIORITY 0x00000002
#define DSSCL_EXCLUSIVE 0x00000003
#define DSSCL_WRITEPRIMARY 0x00000004

struct IDirectSound8 : IUnknown {
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
};
typedef IDirectSound8* LPDIRECTSOUND8;

// Opens the default audio output (device must be null). Fails with DSERR_NODRIVER when no
// output can be opened.
HRESULT DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* out, LPUNKNOWN outer);

// Test hook: with a non-zero value every later DirectSoundCreate8 fails with
// DSERR_NODRIVER, as on a machine without a sound card.
void DirectSoundSetFailCreate(int fail);
