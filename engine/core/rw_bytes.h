// Little-endian reads and writes of 16- and 32-bit fields in byte buffers: the layout of
// every stored record and file header the engine and the game read and write, whatever
// the byte order of the machine.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A float is read and written as the four bytes of its IEEE single-precision bits.
inline float ReadF32(const uint8_t* p) {
    const uint32_t u = ReadU32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

inline void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline void WriteF32(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    WriteU32(p, u);
}
