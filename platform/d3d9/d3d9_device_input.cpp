// What draws read their vertices from: vertex declarations (and those made
// for flexible vertex formats), vertex streams and the index buffer.

#include <algorithm>
#include <vector>

#include "platform/d3d9/d3d9_device_local.h"

namespace swd3d {

// Walks the caller's array up to its end marker, checking each element on the way, so nothing is
// created from a list with a bad element. The output is null on such a failure.
HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) {
    TRACE_STATE("CreateVertexDeclaration", "");
    if (!elements || !decl) return D3DERR_INVALIDCALL;
    *decl = nullptr;
    UINT n = 0;
    // Only stream 0xFF together with the unused type ends the list. An element with stream 0xFF
    // and another type enters the loop and is rejected by the stream check.
    while (elements[n].Stream != 0xFF || elements[n].Type != D3DDECLTYPE_UNUSED) {
        const D3DVERTEXELEMENT9& e = elements[n];
        if (e.Stream >= 16 || e.Type > D3DDECLTYPE_FLOAT16_4 || e.Usage > D3DDECLUSAGE_SAMPLE || e.UsageIndex > 15)
            return D3DERR_INVALIDCALL;
        // Bounds the scan when the end marker is missing: with a limit of 64, elements[63] is the
        // last one read. The count passed on below includes the marker.
        if (++n >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;
    }
    *decl = new VertexDeclaration(this, elements, n + 1);
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
    TRACE_STATE("SetVertexDeclaration", "%p", static_cast<void*>(decl));
    BindSwap(decl_, static_cast<VertexDeclaration*>(decl));
    // An explicit declaration replaces the one made for a vertex format, so GetFVF answers 0 from
    // here on.
    fvf_ = 0;
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) {
    TRACE_STATE("GetVertexDeclaration", "");
    if (!decl) return D3DERR_INVALIDCALL;
    *decl = decl_;
    // The caller gets its own reference and must release it; with nothing bound it gets null and
    // still D3D_OK.
    if (decl_) decl_->AddRef();
    return D3D_OK;
}

namespace {

// The declaration equivalent to a flexible vertex format.
std::vector<D3DVERTEXELEMENT9> FvfElements(DWORD fvf) {
    std::vector<D3DVERTEXELEMENT9> out;
    WORD offset = 0;
    // Places each element in stream 0 at the running offset, so the order of the calls below is
    // the vertex's memory layout.
    auto add = [&](BYTE type, BYTE usage, BYTE index, WORD size) {
        out.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
        offset = static_cast<WORD>(offset + size);
    };
    DWORD pos = fvf & D3DFVF_POSITION_MASK;
    if (pos == D3DFVF_XYZRHW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16);
    } else if (pos == D3DFVF_XYZW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16);
    } else if (pos) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        if (pos >= D3DFVF_XYZB1 && pos <= D3DFVF_XYZB5) {
            // The XYZB codes go up in steps of 2 from XYZB1 (6): XYZB3 is 10, giving (10 - 6) / 2
            // + 1 = 3 betas.
            int betas = static_cast<int>((pos - D3DFVF_XYZB1) / 2 + 1);
            bool lastIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
            // Indices take the place of the last beta. XYZB4 with LASTBETA_UBYTE4 gives three
            // weights at offset 12 and the indices at 24, and the next element starts at 28.
            int weights = lastIndices ? betas - 1 : betas;
            // XYZB1 with indices leaves no weight to declare. Five weights are declared as FLOAT4,
            // but the offset still advances by 20 bytes.
            if (weights > 0)
                add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + std::min(weights, 4) - 1), D3DDECLUSAGE_BLENDWEIGHT, 0,
                    static_cast<WORD>(weights * 4));
            if (lastIndices)
                add((fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR,
                    D3DDECLUSAGE_BLENDINDICES, 0, 4);
        }
    }
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
    int texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    for (int i = 0; i < texCount && i < 8; ++i) {
        // Each coordinate set has two bits from bit 16 up. For set 1 the shift is 18; a value of 1
        // there means three components, 12 bytes. Zero means two, the default.
        DWORD f = (fvf >> (i * 2 + 16)) & 3;
        int comps = f == D3DFVF_TEXTUREFORMAT1   ? 1
                    : f == D3DFVF_TEXTUREFORMAT3 ? 3
                    : f == D3DFVF_TEXTUREFORMAT4 ? 4
                                                 : 2;
        add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + comps - 1), D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i),
            static_cast<WORD>(comps * 4));
    }
    out.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
    return out;
}

}  // namespace

HRESULT Device::SetFVF(DWORD fvf) {
    TRACE_STATE("SetFVF", "%u", fvf);
    if (fvf == 0) return D3D_OK;
    // A format seen for the first time gets a null entry here, filled in below; later calls with
    // the same format reuse its declaration.
    VertexDeclaration*& d = fvfDecls_[fvf];
    if (!d) {
        std::vector<D3DVERTEXELEMENT9> e = FvfElements(fvf);
        d = new VertexDeclaration(this, e.data(), static_cast<UINT>(e.size()));
        // The cache's binding is taken before the creation reference is dropped, so the
        // declaration is held throughout.
        d->Bind();
        d->DoRelease();
    }
    BindSwap(decl_, d);
    fvf_ = fvf;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
    TRACE_STATE("GetFVF", "");
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = fvf_;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* data, UINT offset, UINT stride) {
    TRACE_STATE("SetStreamSource", "%u, %p, %u, %u", stream, static_cast<void*>(data), offset, stride);
    if (stream >= 16) return D3DERR_INVALIDCALL;
    // A nonzero offset is accepted only when the device's caps announce stream offsets.
    if (offset && !(caps_.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET)) return D3DERR_INVALIDCALL;
    BindSwap(streams_[stream].buffer, static_cast<VertexBuffer*>(data));
    streams_[stream].offset = offset;
    streams_[stream].stride = stride;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** data, UINT* offset, UINT* stride) {
    TRACE_STATE("GetStreamSource", "%u", stream);
    if (stream >= 16 || !data || !offset || !stride) return D3DERR_INVALIDCALL;
    *data = streams_[stream].buffer;
    // The reference is added for the caller; an empty stream returns null along with its stored
    // offset and stride.
    if (*data) (*data)->AddRef();
    *offset = streams_[stream].offset;
    *stride = streams_[stream].stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indexData) {
    TRACE_STATE("SetIndices", "%p", static_cast<void*>(indexData));
    BindSwap(indices_, static_cast<IndexBuffer*>(indexData));
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indexData) {
    TRACE_STATE("GetIndices", "");
    if (!indexData) return D3DERR_INVALIDCALL;
    *indexData = indices_;
    if (indices_) indices_->AddRef();
    return D3D_OK;
}

}  // namespace swd3d
