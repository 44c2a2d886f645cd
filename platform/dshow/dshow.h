// The DirectShow subset the radio uses: a filter graph created through COM that renders a
// music file (any format FFmpeg decodes, found by content), runs, pauses and stops it,
// reports the end of the file as an event and sets its volume. Playback streams into an
// OpenAL source from a decoder thread inside the graph; nothing here blocks the caller.
#pragma once

#include "platform/win32/win32_types.h"

extern const CLSID CLSID_FilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaEvent;
extern const IID IID_IBasicAudio;

// Event codes.
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03

// Result codes.
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218L)
#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x80040265L)
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216L)

typedef LONG OAFilterState;

struct IGraphBuilder : IUnknown {
    // Builds playback for the file (a zero-terminated 16-bit wide path). Fails for a
    // missing file and for data that cannot be decoded; does not start playing.
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;  // starts, or resumes where Pause left off
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;  // the next Run starts from the beginning
};

struct IMediaEvent : IUnknown {
    // Takes the next event; E_ABORT when none arrives within the time-out (0: no waiting).
    virtual HRESULT GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) = 0;
    // Harmless after a failed GetEvent.
    virtual HRESULT FreeEventParams(LONG eventCode, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IBasicAudio : IUnknown {
    // Hundredths of a decibel: -10000 is silent, 0 full volume.
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG* volume) = 0;
};

// The filter graph's class factory; DShowRegisterFilterGraph registers it with COM
// (done once, before main, by every program that includes this header).
HRESULT DShowCreateFilterGraph(REFIID riid, void** object);
HRESULT DShowRegisterFilterGraph();

namespace dshow_detail {
inline const HRESULT g_filterGraphRegistered = DShowRegisterFilterGraph();
}
