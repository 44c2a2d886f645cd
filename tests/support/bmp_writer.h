// Writes small uncompressed 24-bit BMP pictures of one colour: images a data tree needs
// by name (cursors, menu pictures) without starting the engine to write PNG files.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// A width x height picture of the colour 0xRRGGBB at the host path. False when the file
// cannot be written.
inline bool WriteSolidBmp(const std::string& path, int width, int height, uint32_t rgb) {
    const int stride = (width * 3 + 3) & ~3;
    const uint32_t pixelBytes = static_cast<uint32_t>(stride * height);
    std::vector<uint8_t> bytes;
    auto u16 = [&bytes](uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&u16](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    bytes.push_back('B');
    bytes.push_back('M');
    u32(54 + pixelBytes);  // file size
    u32(0);                // reserved
    u32(54);               // pixel data offset
    u32(40);               // info header size
    u32(static_cast<uint32_t>(width));
    u32(static_cast<uint32_t>(height));  // positive: rows bottom-up
    u16(1);                              // planes
    u16(24);                             // bits per pixel
    u32(0);                              // no compression
    u32(pixelBytes);
    u32(2835);  // 72 dpi
    u32(2835);
    u32(0);
    u32(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bytes.push_back(static_cast<uint8_t>(rgb));
            bytes.push_back(static_cast<uint8_t>(rgb >> 8));
            bytes.push_back(static_cast<uint8_t>(rgb >> 16));
        }
        for (int pad = width * 3; pad < stride; ++pad)
            bytes.push_back(0);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
