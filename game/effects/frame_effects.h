// The effects that follow an owner's frame: emitters with their particles, light coronas
// and skid-mark wheels. They keep pointers into their owner (its frames and its flag
// words), so an owner that goes away mid-level (a vehicle, a creature, a pickup, a level
// object) has them removed first.
#pragma once

struct RwFrame;

// Removes every emitter, particle, corona and skid-mark wheel that follows the frame or
// belongs to the owner of that frame. 1.
int RemoveFrameEffects(RwFrame* frame);
