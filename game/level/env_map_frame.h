// Environment maps of shiny models point at the sun (g_EnvMapFrame).
#pragma once

struct RwAtomic;
struct RwMaterial;

// Material callback: an environment-mapped material (effect types 2 and 3) takes
// g_EnvMapFrame as its map frame (when set) and its map flag. Answers the material.
RwMaterial* SetMaterialEnvMapFrame(RwMaterial* material, void* data);
// Atomic callback: SetMaterialEnvMapFrame over the geometry of an atomic with effects.
RwAtomic* SetAtomicEnvMapFrame(RwAtomic* atomic, void* data);
