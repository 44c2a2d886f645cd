// The scenery props' loaders in one include for the code that fills the level's loader
// list: corn, dynamic scenery, corona and smoker carriers, animated objects, alarms, signs,
// security cameras and the animation test bench.
#pragma once

#include "game/level/props/alarm.h"
#include "game/level/props/anim_test.h"
#include "game/level/props/animate_object.h"
#include "game/level/props/carrier_objects.h"
#include "game/level/props/corn.h"
#include "game/level/props/dynamic_object.h"
#include "game/level/props/procedural.h"
#include "game/level/props/security_cam.h"
