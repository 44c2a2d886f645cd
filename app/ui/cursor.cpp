/*
 * Owns the pointer picture and destroys it with the cursor.
 */
#include "app/ui/cursor.h"

#include "app/ui/image_2d.h"

Cursor::Cursor() : visible(0), image(nullptr) {}

Cursor::~Cursor() {
    DestroyImage2D(image);
    image = nullptr;
    visible = 0;
}
