/*
 * Converts single colours to and from the packed pixels of the engine's raster formats, and fits a
 * requested texture size to the device's limits. Both colour functions choose a layout from the
 * pixel-format bits of the format word; a layout they do not list raises an error, returns FALSE
 * and leaves the output untouched. They keep no state, while the size clamp reads the caps in
 * RwD3D9Globals and so follows whatever is held there when it is called.
 */
#include "engine/d3d9/d3d9_raster_convert.h"

#include <algorithm>

#include "engine/core/rw_error.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_device.h"

namespace {

void FormatError() {
    RwError err = {1, rwERRORRASTERFORMAT};
    RwErrorSet(&err);
}

RwUInt32 Luminance(const RwRGBA& c) { return (30u * c.red + 59u * c.green + 11u * c.blue) / 100u; }

// Comparing with v / 2 stops p at the largest power of two not above v without overflowing: 5
// gives 4 and 8 gives 8. Zero and negative sizes come back unchanged.
RwInt32 RoundDownPow2(RwInt32 v) {
    RwInt32 p = 1;
    while (p <= v / 2)
        p <<= 1;
    return v > 0 ? p : v;
}

}  // namespace

RwBool RwD3D9RGBToPixel(void* out, void* in, RwInt32 format) {
    const RwRGBA& c = *static_cast<const RwRGBA*>(in);
    const RwUInt32 r = c.red, g = c.green, b = c.blue, a = c.alpha;
    RwUInt32 p = 0;
    switch (format & rwRASTERFORMATPIXELFORMATMASK) {
    case rwRASTERFORMATDEFAULT:
    case rwRASTERFORMAT8888: p = a << 24 | r << 16 | g << 8 | b; break;
    case rwRASTERFORMAT888: p = 0xFFu << 24 | r << 16 | g << 8 | b; break;
    case rwRASTERFORMAT1555: p = (a & 0x80) << 8 | (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3; break;
    case rwRASTERFORMAT555: p = (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3; break;
    case rwRASTERFORMAT565: p = (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3; break;
    case rwRASTERFORMAT4444: p = (a & 0xF0) << 8 | (r & 0xF0) << 4 | (g & 0xF0) | b >> 4; break;
    // With no alpha channel to store, the brightness is scaled by alpha: white at alpha 128 gives
    // 255 * 128 / 255 = 128.
    case rwRASTERFORMATLUM8: p = Luminance(c) * a / 255u; break;
    default: FormatError(); return FALSE;
    }
    *static_cast<RwUInt32*>(out) = p;
    return TRUE;
}

RwBool RwD3D9PixelToRGB(void* out, void* in, RwInt32 format) {
    const RwUInt32 p = *static_cast<const RwUInt32*>(in);
    RwRGBA& c = *static_cast<RwRGBA*>(out);
    if (format & rwRASTERFORMATPAL8) {
        // A palettised raster's "pixel" is already a palette entry.
        c = {(RwUInt8)p, (RwUInt8)(p >> 8), (RwUInt8)(p >> 16), (RwUInt8)(p >> 24)};
        return TRUE;
    }
    switch (format & rwRASTERFORMATPIXELFORMATMASK) {
    case rwRASTERFORMAT8888: c = {(RwUInt8)(p >> 16), (RwUInt8)(p >> 8), (RwUInt8)p, (RwUInt8)(p >> 24)}; break;
    case rwRASTERFORMAT888: c = {(RwUInt8)(p >> 16), (RwUInt8)(p >> 8), (RwUInt8)p, 255}; break;
    case rwRASTERFORMAT1555:
    case rwRASTERFORMAT555:
        c = {(RwUInt8)((p >> 7) & 0xF8), (RwUInt8)((p >> 2) & 0xF8), (RwUInt8)((p << 3) & 0xFF), 255};
        if ((format & rwRASTERFORMATPIXELFORMATMASK) == rwRASTERFORMAT1555) c.alpha = (p & 0x8000) ? 255 : 0;
        break;
    case rwRASTERFORMAT565:
        c = {(RwUInt8)((p >> 8) & 0xF8), (RwUInt8)((p >> 3) & 0xFC), (RwUInt8)((p << 3) & 0xFF), 255};
        break;
    case rwRASTERFORMAT4444:
        // A full alpha nibble reads as 255 so that opaque pixels stay opaque; the next lower one,
        // 14, gives 224.
        c = {(RwUInt8)((p >> 4) & 0xF0), (RwUInt8)(p & 0xF0), (RwUInt8)((p << 4) & 0xFF),
             (RwUInt8)((p & 0xF000) == 0xF000 ? 255 : (p >> 8) & 0xF0)};
        break;
    case rwRASTERFORMATLUM8: c = {(RwUInt8)p, (RwUInt8)p, (RwUInt8)p, 255}; break;
    default: FormatError(); return FALSE;
    }
    return TRUE;
}

void RwD3D9RasterClampSize(RwInt32* width, RwInt32* height, RwInt32 formatWord) {
    const D3DCAPS9& caps = RwD3D9Globals.caps;
    if (caps.MaxTextureWidth) *width = std::min(*width, (RwInt32)caps.MaxTextureWidth);
    if (caps.MaxTextureHeight) *height = std::min(*height, (RwInt32)caps.MaxTextureHeight);
    const bool pow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    const bool conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
    const bool plain = (formatWord & rwRASTERTYPEMASK) == rwRASTERTYPENORMAL || !(formatWord & rwRASTERFORMATMIPMAP);
    // Conditional support allows odd sizes only without mip levels, which a normal raster never
    // counts as having here. Rounding comes after the maximum and before the square rule, so
    // 300x200 becomes 256x128 and then 128x128 on a square-only device.
    if (pow2 && (!plain || !conditional)) {
        *width = RoundDownPow2(*width);
        *height = RoundDownPow2(*height);
    }
    if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) *width = *height = std::min(*width, *height);
}
