// Type records of the widget kinds that have no class of their own here: the pop-up box
// takes its record over when it is built, and
// "OldSlider" and "Slider" are kept only so their names stay registered.
#pragma once

#include "app/type_record.h"

TypeRecord* OldSliderType();
TypeRecord* SliderType();
TypeRecord* PopupType();
