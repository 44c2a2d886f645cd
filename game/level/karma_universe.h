// Physics glue at level teardown: emptying a physics universe, and freeing engine memory.
#pragma once

#include <cstdint>

struct RwpUniverse;

// Removes and destroys every joint, object and static volume of the universe. Objects of
// a type the level does not make are taken out and logged, not destroyed as something
// they are not.
void ClearKarmaUniverse(RwpUniverse* universe);
// Frees a block through the engine's memory functions. 1.
int32_t EngineMemFree(void* block);
