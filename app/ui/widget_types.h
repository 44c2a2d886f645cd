// Type records of the widget kinds that have no class of their own here: the text
// button and the pop-up box take theirs over when they are built, and
// "OldSlider" and "Slider" are kept only so their names stay registered.
#pragma once

#include "app/type_record.h"

TypeRecord* TButtonType();
TypeRecord* OldSliderType();
TypeRecord* SliderType();
TypeRecord* PopupType();
