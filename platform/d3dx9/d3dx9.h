// The Direct3D 9 utility library of the platform layer: matrix, vector and
// plane helpers with Direct3D's row-vector convention (v' = v * M), a code
// buffer object and a vertex-shader assembler for vs_1_1, vs_2_0 and vs_2_x.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_types.h"
#include "platform/win32/win32_types.h"

// Result codes of the library (facility 0x876).
#define D3DXERR_INVALIDDATA ((HRESULT)0x88760B59L)

// Flags of D3DXAssembleShader.
#define D3DXSHADER_DEBUG (1 << 0)
#define D3DXSHADER_SKIPVALIDATION (1 << 1)
#define D3DXSHADER_SKIPOPTIMIZATION (1 << 2)
#define D3DXSHADER_PACKMATRIX_ROWMAJOR (1 << 3)
#define D3DXSHADER_PACKMATRIX_COLUMNMAJOR (1 << 4)
#define D3DXSHADER_PARTIALPRECISION (1 << 5)

struct D3DXVECTOR3 : public D3DVECTOR {
    D3DXVECTOR3() = default;
    D3DXVECTOR3(float vx, float vy, float vz) {
        x = vx;
        y = vy;
        z = vz;
    }
    D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}
};

struct D3DXVECTOR4 {
    float x, y, z, w;
    D3DXVECTOR4() = default;
    D3DXVECTOR4(float vx, float vy, float vz, float vw) : x(vx), y(vy), z(vz), w(vw) {}
};

struct D3DXPLANE {
    float a, b, c, d;
    D3DXPLANE() = default;
    D3DXPLANE(float pa, float pb, float pc, float pd) : a(pa), b(pb), c(pc), d(pd) {}
};

struct D3DXMATRIX : public D3DMATRIX {
    D3DXMATRIX() = default;
    D3DXMATRIX(const D3DMATRIX& m) : D3DMATRIX(m) {}
    D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
               float m32, float m33, float m34, float m41, float m42, float m43, float m44);
    float& operator()(UINT row, UINT col) { return m[row][col]; }
    float operator()(UINT row, UINT col) const { return m[row][col]; }
};

// A block of bytes handed out by the library (assembled code, error text).
struct ID3DXBuffer : public IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

// Makes an empty buffer of the given size (zero-filled).
HRESULT D3DXCreateBuffer(DWORD size, LPD3DXBUFFER* buffer);

// A preprocessor definition: every whole-word occurrence of Name in the text is
// replaced by Definition. The list ends with a null Name.
typedef struct _D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
} D3DXMACRO, *LPD3DXMACRO;

typedef enum _D3DXINCLUDE_TYPE { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1 } D3DXINCLUDE_TYPE;

struct ID3DXInclude {
    virtual HRESULT Open(D3DXINCLUDE_TYPE type, LPCSTR fileName, LPCVOID parentData, LPCVOID* data, UINT* bytes) = 0;
    virtual HRESULT Close(LPCVOID data) = 0;

protected:
    virtual ~ID3DXInclude() = default;
};
typedef ID3DXInclude* LPD3DXINCLUDE;

// Assembles vertex-shader text into Direct3D 9 shader bytecode. On success
// *shader holds the token stream (ending with the end token) and the result is
// S_OK. Text that cannot be assembled gives D3DXERR_INVALIDDATA, no code and,
// when errors is given, a buffer holding lines of the form
// "line N: reason" (zero-terminated text). Preprocessor lines (#include and
// the like) are refused, so include is not used. flags are accepted and do not
// change the code.
HRESULT D3DXAssembleShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                           DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errors);

// out = m1 * m2. out may be m1 or m2.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2);
// out = transpose(m1 * m2). out may be m1 or m2.
D3DXMATRIX* D3DXMatrixMultiplyTranspose(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2);
// out = transpose(m). out may be m.
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
// (v, 1) * m, divided by the resulting w (left undivided when that w is 0).
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (v, 0) * m: the upper 3x3 part only.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (a, b, c) = normal, d = -dot(point, normal).
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal);

// The same on the plain Direct3D value types, for callers that keep D3DMATRIX
// and D3DVECTOR records.
D3DMATRIX* D3DXMatrixMultiply(D3DMATRIX* out, const D3DMATRIX* m1, const D3DMATRIX* m2);
D3DMATRIX* D3DXMatrixMultiplyTranspose(D3DMATRIX* out, const D3DMATRIX* m1, const D3DMATRIX* m2);
D3DMATRIX* D3DXMatrixTranspose(D3DMATRIX* out, const D3DMATRIX* m);
D3DVECTOR* D3DXVec3TransformCoord(D3DVECTOR* out, const D3DVECTOR* v, const D3DMATRIX* m);
D3DVECTOR* D3DXVec3TransformNormal(D3DVECTOR* out, const D3DVECTOR* v, const D3DMATRIX* m);
