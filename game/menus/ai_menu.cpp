/*
 * Registers the AIMENU type and hands its name to DEVPAGE.
 */
#include "game/menus/ai_menu.h"

BW_DEFINE_TYPE(AIMENU, "AIMENU", nullptr, InteractionMode::StaticType());

AIMENU::AIMENU(MANAGER* owner, int childId, int modeFlags) : DEVPAGE(owner, childId, modeFlags, "AIMENU") {}
