// Small helpers that objects, vehicles and creatures use to animate their clumps: the
// skinning hierarchy of a clump, a hierarchical animation with a done flag, and a ping-pong
// morph on a clump's first atomic.
#pragma once

struct RwAnimAnimation;
struct RwClump;
struct RwHAnimHierarchy;

// Finds the clump's hierarchy (on its root frame, else the first frame depth first that
// has one), gives it to every skinned atomic and has its updates write the frames'
// modelling and world matrices. Null when no frame has a hierarchy.
RwHAnimHierarchy* ClumpSetupSkinHierarchy(RwClump* clump);

// Makes the animation current at time 0 and poses the hierarchy. With a done flag, the flag
// is set to 1 each time the animation wraps. Returns 1.
int HierarchySetAnimation(RwHAnimHierarchy* hierarchy, RwAnimAnimation* animation, int* doneFlag);
// Steps the animation by dt x speed (backwards when negative) and poses the hierarchy. Once
// the done flag is set the animation holds its end pose. Returns 1.
int HierarchyAdvanceAnimation(RwHAnimHierarchy* hierarchy, float dt, float speed, int* doneFlag);

// Gives the clump's first atomic a ring of morph entries that swing from target 0 to each
// other target and back, k x 0.5 s out and (k + 1) x 0.5 s back.
void ClumpSetupMorphPingPong(RwClump* clump);
// Advances the first atomic's morph by dt seconds (nothing for dt <= 0).
void ClumpAdvanceMorph(RwClump* clump, float dt);
