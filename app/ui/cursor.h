// The mouse pointer's picture and whether it is shown.
#pragma once

#include <cstdint>

struct Image2D;

class Cursor {
public:
    int32_t visible;
    Image2D* image;

    Cursor();
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
};
