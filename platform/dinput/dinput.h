// DirectInput 8 (ANSI) as the game uses it: the system keyboard with buffered data, the
// system mouse and attached game controllers with immediate state, at the exclusive or
// non-exclusive, foreground or background cooperative levels.
//
// The layer keeps one process-wide input state fed by SDL events (through the Win32 layer's
// event listeners) or by the scripted source in dinput_testing.h. Devices follow the
// acquisition model of the original interface: a foreground device loses acquisition when
// the window loses the focus (the next read reports DIERR_INPUTLOST, later ones
// DIERR_NOTACQUIRED), and Acquire fails with DIERR_OTHERAPPHASPRIO until the focus returns.
#pragma once

#include "platform/win32/win32_types.h"

#define DIRECTINPUT_VERSION 0x0800

// ---------------------------------------------------------------------------------------
// Result codes.

#define DI_OK ((HRESULT)0)
// Four success codes share the value 1, so the number alone does not tell them apart: it means
// whatever the method that returned it uses it for. They also pass SUCCEEDED, so a caller that
// only tests for failure never notices a lost-record report such as DI_BUFFEROVERFLOW.
#define DI_NOTATTACHED ((HRESULT)1)
#define DI_BUFFEROVERFLOW ((HRESULT)1)
#define DI_PROPNOEFFECT ((HRESULT)1)
#define DI_NOEFFECT ((HRESULT)1)
#define DI_POLLEDDEVICE ((HRESULT)2)

// Error codes have the top bit set and so are negative as an HRESULT. Those starting with 0x8007
// carry a Win32 error number in the low 16 bits: 0x80070057 holds 0x57, or 87, the number for an
// invalid parameter.
#define DIERR_OLDDIRECTINPUTVERSION ((HRESULT)0x8007047EL)
#define DIERR_BETADIRECTINPUTVERSION ((HRESULT)0x80070481L)
#define DIERR_BADDRIVERVER ((HRESULT)0x80070077L)
#define DIERR_DEVICENOTREG ((HRESULT)0x80040154L)
#define DIERR_NOTFOUND ((HRESULT)0x80070002L)
// Same value as DIERR_NOTFOUND, so the two cannot both be case labels in one switch.
#define DIERR_OBJECTNOTFOUND ((HRESULT)0x80070002L)
#define DIERR_INVALIDPARAM ((HRESULT)0x80070057L)
#define DIERR_NOINTERFACE ((HRESULT)0x80004002L)
#define DIERR_GENERIC ((HRESULT)0x80004005L)
#define DIERR_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define DIERR_UNSUPPORTED ((HRESULT)0x80004001L)
#define DIERR_NOTINITIALIZED ((HRESULT)0x80070015L)
#define DIERR_ALREADYINITIALIZED ((HRESULT)0x800704DFL)
#define DIERR_NOAGGREGATION ((HRESULT)0x80040110L)
// DIERR_READONLY and DIERR_HANDLEEXISTS have this value too. A 0x80070005 from Acquire means the
// focus is elsewhere, while from another method it has to be read in that method's terms.
#define DIERR_OTHERAPPHASPRIO ((HRESULT)0x80070005L)
#define DIERR_INPUTLOST ((HRESULT)0x8007001EL)
#define DIERR_ACQUIRED ((HRESULT)0x800700AAL)
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000CL)
#define DIERR_READONLY ((HRESULT)0x80070005L)
#define DIERR_HANDLEEXISTS ((HRESULT)0x80070005L)
#define DIERR_PENDING ((HRESULT)0x8000000AL)
#define DIERR_INSUFFICIENTPRIVS ((HRESULT)0x80040200L)
#define DIERR_DEVICEFULL ((HRESULT)0x80040201L)
#define DIERR_MOREDATA ((HRESULT)0x80040202L)
#define DIERR_NOTDOWNLOADED ((HRESULT)0x80040203L)
#define DIERR_HASEFFECTS ((HRESULT)0x80040204L)
#define DIERR_NOTEXCLUSIVEACQUIRED ((HRESULT)0x80040205L)
#define DIERR_INCOMPLETEEFFECT ((HRESULT)0x80040206L)
#define DIERR_NOTBUFFERED ((HRESULT)0x80040207L)
#define DIERR_EFFECTPLAYING ((HRESULT)0x80040208L)
#define DIERR_UNPLUGGED ((HRESULT)0x80040209L)
#define DIERR_REPORTFULL ((HRESULT)0x8004020AL)
#define DIERR_MAPFILEFAIL ((HRESULT)0x8004020BL)
#ifndef E_PENDING
// Guarded because other Win32 headers may define the same name; the value equals DIERR_PENDING.
#define E_PENDING ((HRESULT)0x8000000AL)
#endif

// ---------------------------------------------------------------------------------------
// Identifiers.

extern const GUID IID_IDirectInput8A;
extern const GUID IID_IDirectInputDevice8A;
extern const GUID GUID_SysMouse;
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_Joystick;
extern const GUID GUID_SysMouseEm;
extern const GUID GUID_SysMouseEm2;
extern const GUID GUID_SysKeyboardEm;
extern const GUID GUID_SysKeyboardEm2;

// Object type GUIDs (axes of the standard formats).
extern const GUID GUID_XAxis;
extern const GUID GUID_YAxis;
extern const GUID GUID_ZAxis;
extern const GUID GUID_RxAxis;
extern const GUID GUID_RyAxis;
extern const GUID GUID_RzAxis;
extern const GUID GUID_Slider;
extern const GUID GUID_Button;
extern const GUID GUID_Key;
extern const GUID GUID_POV;

// ---------------------------------------------------------------------------------------
// Flags.

#define DISCL_EXCLUSIVE 0x00000001
#define DISCL_NONEXCLUSIVE 0x00000002
#define DISCL_FOREGROUND 0x00000004
#define DISCL_BACKGROUND 0x00000008
#define DISCL_NOWINKEY 0x00000010

// Categories to filter by in EnumDevices. They are a separate numbering from the DI8DEVTYPE_
// values below, which describe a single device: a keyboard is class 3 but type 0x13.
#define DI8DEVCLASS_ALL 0
#define DI8DEVCLASS_DEVICE 1
#define DI8DEVCLASS_POINTER 2
#define DI8DEVCLASS_KEYBOARD 3
#define DI8DEVCLASS_GAMECTRL 4

#define DIEDFL_ALLDEVICES 0x00000000
#define DIEDFL_ATTACHEDONLY 0x00000001

// Return values for the enumeration callback; they equal FALSE and TRUE, so a callback that
// returns FALSE by habit ends the enumeration after its first device.
#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1

// In DirectInput the low byte of dwDevType holds the type and the next byte a subtype, so mask
// with 0xFF before comparing against these.
#define DI8DEVTYPE_DEVICE 0x11
#define DI8DEVTYPE_MOUSE 0x12
#define DI8DEVTYPE_KEYBOARD 0x13
#define DI8DEVTYPE_JOYSTICK 0x14
#define DI8DEVTYPE_GAMEPAD 0x15

#define DIDC_ATTACHED 0x00000001
#define DIDC_POLLEDDEVICE 0x00000002
#define DIDC_EMULATED 0x00000004

// Data format flags, not property values. They do not line up with DIPROPAXISMODE_ below: 1 means
// absolute here but relative there, so the two sets must not be mixed.
#define DIDF_ABSAXIS 0x00000001
#define DIDF_RELAXIS 0x00000002

// Selects how dwObj of a property header is read: as nothing (the whole device), as a byte offset
// into the data format, as an object id or as a HID usage.
#define DIPH_DEVICE 0
#define DIPH_BYOFFSET 1
#define DIPH_BYID 2
#define DIPH_BYUSAGE 3

#define DIPROPAXISMODE_ABS 0
#define DIPROPAXISMODE_REL 1
#define DIPROPAUTOCENTER_OFF 0
#define DIPROPAUTOCENTER_ON 1
#define DIPROPCALIBRATIONMODE_COOKED 0
#define DIPROPCALIBRATIONMODE_RAW 1
// The extremes of a 32-bit LONG; the cast turns 0x80000000 into the most negative value.
#define DIPROPRANGE_NOMIN ((LONG)0x80000000)
#define DIPROPRANGE_NOMAX ((LONG)0x7FFFFFFF)

// In DirectInput, GetDeviceData with this flag leaves the records it returns in the buffer, so the
// next read sees them again.
#define DIGDD_PEEK 0x00000001

#ifndef INFINITE
#define INFINITE 0xFFFFFFFF
#endif

// Property identifiers are small integers in the place of a GUID reference; the layer
// never dereferences them.
typedef const GUID* DIPROPID;
// The step through uintptr_t widens the integer to pointer size before the pointer cast. The
// result can be compared with == but, being a pointer, cannot be a case label, so property
// dispatch needs an if chain.
#define MAKEDIPROP(prop) ((DIPROPID)(uintptr_t)(prop))
#define DIPROP_BUFFERSIZE MAKEDIPROP(1)
#define DIPROP_AXISMODE MAKEDIPROP(2)
#define DIPROP_GRANULARITY MAKEDIPROP(3)
#define DIPROP_RANGE MAKEDIPROP(4)
#define DIPROP_DEADZONE MAKEDIPROP(5)
#define DIPROP_SATURATION MAKEDIPROP(6)
#define DIPROP_FFGAIN MAKEDIPROP(7)
#define DIPROP_FFLOAD MAKEDIPROP(8)
#define DIPROP_AUTOCENTER MAKEDIPROP(9)
#define DIPROP_CALIBRATIONMODE MAKEDIPROP(10)

// ---------------------------------------------------------------------------------------
// Structures.

typedef struct DIDEVICEINSTANCEA {
    // By DirectInput convention the caller fills in dwSize with the structure's size before
    // passing it to be filled.
    DWORD dwSize;
    // The instance GUID tells apart two units of the same model; the product GUID is for the
    // model.
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    CHAR tszInstanceName[MAX_PATH];
    CHAR tszProductName[MAX_PATH];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
} DIDEVICEINSTANCEA, *LPDIDEVICEINSTANCEA;
typedef const DIDEVICEINSTANCEA* LPCDIDEVICEINSTANCEA;

// No calling-convention macro is given, so callbacks must be plain functions with the compiler's
// default convention.
typedef BOOL (*LPDIENUMDEVICESCALLBACKA)(LPCDIDEVICEINSTANCEA instance, LPVOID context);

typedef struct DIDEVCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
} DIDEVCAPS, *LPDIDEVCAPS;

// Common start of each property structure. dwSize is the size of the whole structure and
// dwHeaderSize that of this part alone: for DIPROPDWORD they are 20 and 16, for DIPROPRANGE 24 and
// 16.
typedef struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
} DIPROPHEADER, *LPDIPROPHEADER;
typedef const DIPROPHEADER* LPCDIPROPHEADER;

typedef struct DIPROPDWORD {
    // The header has to stay the first member: GetProperty and SetProperty take a pointer to it,
    // and the data behind it is reached by casting that pointer to the full structure.
    DIPROPHEADER diph;
    DWORD dwData;
} DIPROPDWORD, *LPDIPROPDWORD;

typedef struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
} DIPROPRANGE, *LPDIPROPRANGE;

// One buffered change. dwOfs is the object's offset in the data format, which for the 256-byte
// keyboard format is the DIK_ code itself. The pointer-sized last member makes the record 20 bytes
// in a 32-bit build and 24 in a 64-bit one, so pass sizeof to GetDeviceData and not a fixed
// number.
typedef struct DIDEVICEOBJECTDATA {
    DWORD dwOfs;
    DWORD dwData;
    DWORD dwTimeStamp;
    DWORD dwSequence;
    UINT_PTR uAppData;
} DIDEVICEOBJECTDATA, *LPDIDEVICEOBJECTDATA;

typedef struct DIOBJECTDATAFORMAT {
    const GUID* pguid;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
} DIOBJECTDATAFORMAT, *LPDIOBJECTDATAFORMAT;

// Describes the memory block that GetDeviceState fills: dwDataSize is its size in bytes, and rgodf
// points to dwNumObjs entries of dwObjSize bytes, each placing one key, button or axis at an
// offset. The structure refers to the entries and does not contain them.
typedef struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    const DIOBJECTDATAFORMAT* rgodf;
} DIDATAFORMAT, *LPDIDATAFORMAT;
typedef const DIDATAFORMAT* LPCDIDATAFORMAT;

// 16 bytes: three LONG axes, then four buttons from offset 12. DIMOUSESTATE2 has the same start
// and only adds four buttons, for 20 bytes.
typedef struct DIMOUSESTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[4];
} DIMOUSESTATE, *LPDIMOUSESTATE;

typedef struct DIMOUSESTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[8];
} DIMOUSESTATE2, *LPDIMOUSESTATE2;

// The layout adds up to 80 bytes: six axes (0 to 23), two sliders (24 to 31), four POVs (32 to 47)
// and 32 buttons (48 to 79). The DIJOFS_ offsets are written out from it, so a change here must be
// made there as well.
typedef struct DIJOYSTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[32];
} DIJOYSTATE, *LPDIJOYSTATE;

// The first 80 bytes match DIJOYSTATE, so the DIJOFS_ offsets hold for both. Buttons run on to
// offset 175, and the 24 LONGs after them bring the size to 272 bytes.
typedef struct DIJOYSTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[128];
    LONG lVX, lVY, lVZ, lVRx, lVRy, lVRz;
    LONG rglVSlider[2];
    LONG lAX, lAY, lAZ, lARx, lARy, lARz;
    LONG rglASlider[2];
    LONG lFX, lFY, lFZ, lFRx, lFRy, lFRz;
    LONG rglFSlider[2];
} DIJOYSTATE2, *LPDIJOYSTATE2;

// Offsets of the joystick fields, used with DIPH_BYOFFSET.
#define DIJOFS_X 0
#define DIJOFS_Y 4
#define DIJOFS_Z 8
#define DIJOFS_RX 12
#define DIJOFS_RY 16
#define DIJOFS_RZ 20
// The index is not checked and a wrong one lands in the next field: DIJOFS_SLIDER(1) is 28, but
// DIJOFS_SLIDER(2) would be 32, which is DIJOFS_POV(0).
#define DIJOFS_SLIDER(n) (24 + (n)*4)
#define DIJOFS_POV(n) (32 + (n)*4)
#define DIJOFS_BUTTON(n) (48 + (n))
#define DIMOFS_X 0
#define DIMOFS_Y 4
#define DIMOFS_Z 8
#define DIMOFS_BUTTON0 12
#define DIMOFS_BUTTON1 13
#define DIMOFS_BUTTON2 14
#define DIMOFS_BUTTON3 15

// The standard data formats: 256 key bytes, DIMOUSESTATE(2), DIJOYSTATE(2).
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIMouse2;
extern const DIDATAFORMAT c_dfDIJoystick;
extern const DIDATAFORMAT c_dfDIJoystick2;

// ---------------------------------------------------------------------------------------
// Interfaces.

struct IDirectInputDevice8A : IUnknown {
    // The methods are a subset of the Windows interface, so their vtable slots differ from it;
    // callers must be built against this header.
    virtual HRESULT GetCapabilities(LPDIDEVCAPS caps) = 0;
    virtual HRESULT GetProperty(DIPROPID property, LPDIPROPHEADER header) = 0;
    virtual HRESULT SetProperty(DIPROPID property, LPCDIPROPHEADER header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    // In DirectInput the size must match dwDataSize of the format set before, such as 256 for
    // c_dfDIKeyboard.
    virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
    // inOut goes in as the number of records the array can hold and comes back as the number
    // delivered. Overflow is a success code, so check for DI_BUFFEROVERFLOW separately.
    virtual HRESULT GetDeviceData(DWORD objectSize, LPDIDEVICEOBJECTDATA data, LPDWORD inOut, DWORD flags) = 0;
    // In DirectInput the format has to be set before the first Acquire, and neither it nor the
    // buffer size can be changed while the device is acquired.
    virtual HRESULT SetDataFormat(LPCDIDATAFORMAT format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT GetDeviceInfo(LPDIDEVICEINSTANCEA instance) = 0;
    virtual HRESULT Poll() = 0;
};
typedef IDirectInputDevice8A* LPDIRECTINPUTDEVICE8A;

struct IDirectInput8A : IUnknown {
    // As with other COM creation calls, the caller owns a reference to the returned device and
    // gives it up with Release.
    virtual HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* device, LPUNKNOWN outer) = 0;
    virtual HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACKA callback, LPVOID context, DWORD flags) = 0;
    // In DirectInput an absent device gives DI_NOTATTACHED, which is a success code, so compare
    // with DI_OK instead of using SUCCEEDED.
    virtual HRESULT GetDeviceStatus(REFGUID guid) = 0;
};
typedef IDirectInput8A* LPDIRECTINPUT8A;

// Creates the DirectInput interface. The instance handle is not needed by the layer;
// version must be 0x0800 and the interface IID_IDirectInput8A; aggregation is refused.
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer);

// ---------------------------------------------------------------------------------------
// Keyboard scan codes.

#define DIK_ESCAPE 0x01
// The digits follow the key row, with 0 after 9: digits 1 to 9 are the digit plus 1, but 0 is 0x0B
// and not 0x01.
#define DIK_1 0x02
#define DIK_2 0x03
#define DIK_3 0x04
#define DIK_4 0x05
#define DIK_5 0x06
#define DIK_6 0x07
#define DIK_7 0x08
#define DIK_8 0x09
#define DIK_9 0x0A
#define DIK_0 0x0B
#define DIK_MINUS 0x0C
#define DIK_EQUALS 0x0D
#define DIK_BACK 0x0E
#define DIK_TAB 0x0F
// Letters are numbered by key position on a US keyboard, row by row, and so cannot be computed
// from a character. On a French layout the key DIK_Q prints an A.
#define DIK_Q 0x10
#define DIK_W 0x11
#define DIK_E 0x12
#define DIK_R 0x13
#define DIK_T 0x14
#define DIK_Y 0x15
#define DIK_U 0x16
#define DIK_I 0x17
#define DIK_O 0x18
#define DIK_P 0x19
#define DIK_LBRACKET 0x1A
#define DIK_RBRACKET 0x1B
#define DIK_RETURN 0x1C
#define DIK_LCONTROL 0x1D
#define DIK_A 0x1E
#define DIK_S 0x1F
#define DIK_D 0x20
#define DIK_F 0x21
#define DIK_G 0x22
#define DIK_H 0x23
#define DIK_J 0x24
#define DIK_K 0x25
#define DIK_L 0x26
#define DIK_SEMICOLON 0x27
#define DIK_APOSTROPHE 0x28
#define DIK_GRAVE 0x29
#define DIK_LSHIFT 0x2A
#define DIK_BACKSLASH 0x2B
#define DIK_Z 0x2C
#define DIK_X 0x2D
#define DIK_C 0x2E
#define DIK_V 0x2F
#define DIK_B 0x30
#define DIK_N 0x31
#define DIK_M 0x32
#define DIK_COMMA 0x33
#define DIK_PERIOD 0x34
#define DIK_SLASH 0x35
#define DIK_RSHIFT 0x36
#define DIK_MULTIPLY 0x37
#define DIK_LMENU 0x38
#define DIK_SPACE 0x39
#define DIK_CAPITAL 0x3A
#define DIK_F1 0x3B
#define DIK_F2 0x3C
#define DIK_F3 0x3D
#define DIK_F4 0x3E
#define DIK_F5 0x3F
#define DIK_F6 0x40
#define DIK_F7 0x41
#define DIK_F8 0x42
#define DIK_F9 0x43
#define DIK_F10 0x44
#define DIK_NUMLOCK 0x45
#define DIK_SCROLL 0x46
// The keypad is numbered by rows from the top, with minus and plus at the row ends, so keypad
// digits need a lookup too.
#define DIK_NUMPAD7 0x47
#define DIK_NUMPAD8 0x48
#define DIK_NUMPAD9 0x49
#define DIK_SUBTRACT 0x4A
#define DIK_NUMPAD4 0x4B
#define DIK_NUMPAD5 0x4C
#define DIK_NUMPAD6 0x4D
#define DIK_ADD 0x4E
#define DIK_NUMPAD1 0x4F
#define DIK_NUMPAD2 0x50
#define DIK_NUMPAD3 0x51
#define DIK_NUMPAD0 0x52
#define DIK_DECIMAL 0x53
#define DIK_OEM_102 0x56
// F11 does not follow F10 (0x44): DIK_F1 + 10 is 0x45, which is DIK_NUMLOCK.
#define DIK_F11 0x57
#define DIK_F12 0x58
#define DIK_F13 0x64
#define DIK_F14 0x65
#define DIK_F15 0x66
#define DIK_KANA 0x70
#define DIK_ABNT_C1 0x73
#define DIK_CONVERT 0x79
#define DIK_NOCONVERT 0x7B
#define DIK_YEN 0x7D
#define DIK_ABNT_C2 0x7E
#define DIK_NUMPADEQUALS 0x8D
#define DIK_PREVTRACK 0x90
#define DIK_AT 0x91
#define DIK_COLON 0x92
#define DIK_UNDERLINE 0x93
#define DIK_KANJI 0x94
#define DIK_STOP 0x95
#define DIK_AX 0x96
#define DIK_UNLABELED 0x97
#define DIK_NEXTTRACK 0x99
// From here on many codes are a base code plus 0x80 for the extended twin of a key: Enter 0x1C
// gives keypad Enter 0x9C, left Control 0x1D gives right Control 0x9D, and keypad 8 0x48 gives the
// up arrow 0xC8.
#define DIK_NUMPADENTER 0x9C
#define DIK_RCONTROL 0x9D
#define DIK_MUTE 0xA0
#define DIK_CALCULATOR 0xA1
#define DIK_PLAYPAUSE 0xA2
#define DIK_MEDIASTOP 0xA4
#define DIK_VOLUMEDOWN 0xAE
#define DIK_VOLUMEUP 0xB0
#define DIK_WEBHOME 0xB2
#define DIK_NUMPADCOMMA 0xB3
#define DIK_DIVIDE 0xB5
#define DIK_SYSRQ 0xB7
#define DIK_RMENU 0xB8
#define DIK_PAUSE 0xC5
#define DIK_HOME 0xC7
#define DIK_UP 0xC8
#define DIK_PRIOR 0xC9
#define DIK_LEFT 0xCB
#define DIK_RIGHT 0xCD
#define DIK_END 0xCF
#define DIK_DOWN 0xD0
#define DIK_NEXT 0xD1
#define DIK_INSERT 0xD2
#define DIK_DELETE 0xD3
#define DIK_LWIN 0xDB
#define DIK_RWIN 0xDC
#define DIK_APPS 0xDD
#define DIK_POWER 0xDE
#define DIK_SLEEP 0xDF
#define DIK_WAKE 0xE3
#define DIK_WEBSEARCH 0xE5
#define DIK_WEBFAVORITES 0xE6
#define DIK_WEBREFRESH 0xE7
#define DIK_WEBSTOP 0xE8
#define DIK_WEBFORWARD 0xE9
#define DIK_WEBBACK 0xEA
#define DIK_MYCOMPUTER 0xEB
#define DIK_MAIL 0xEC
#define DIK_MEDIASELECT 0xED

// Alternative names.
#define DIK_BACKSPACE DIK_BACK
#define DIK_NUMPADSTAR DIK_MULTIPLY
#define DIK_LALT DIK_LMENU
#define DIK_CAPSLOCK DIK_CAPITAL
#define DIK_NUMPADMINUS DIK_SUBTRACT
#define DIK_NUMPADPLUS DIK_ADD
#define DIK_NUMPADPERIOD DIK_DECIMAL
#define DIK_NUMPADSLASH DIK_DIVIDE
#define DIK_RALT DIK_RMENU
#define DIK_UPARROW DIK_UP
#define DIK_PGUP DIK_PRIOR
#define DIK_LEFTARROW DIK_LEFT
#define DIK_RIGHTARROW DIK_RIGHT
#define DIK_DOWNARROW DIK_DOWN
#define DIK_PGDN DIK_NEXT
// Shares 0x90 with DIK_PREVTRACK, so a binding to one is also a binding to the other.
#define DIK_CIRCUMFLEX DIK_PREVTRACK
