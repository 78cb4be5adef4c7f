// The host parameter that stands for one exported engine Param: name, range, steps, shape and
// value names, so the host's normalized position maps to the same value as the Param's own curve
// (linear, signed power and exponential; other curves are linear in value for the host).
#pragma once

#include <string>

#include "framework/IParam.h"
#include "core/Param.h"

// "group name" (at most 99 bytes), or the name alone for a Param without a group.
void hostParamName(const Param& param, char* text, int size);
// The title for hosts that shorten names: at most 8 characters, the group as a prefix ("T1 Amp",
// "G Freq", "M3 Amt", "S Osc"), so that no two host parameters share one.
void hostParamShortName(const Param& param, char* text, int size);
// The value a text shown for param stands for: a value name, else the number it starts with read
// as the editor's text entry reads it (through the value function: decibels to gain), taking the
// sign that gives the same text back ("60 L" is -60 for a pan). False when it stands for none.
bool paramValueFromText(const Param& param, const std::string& text, double& value);
// UI thread, at construction. The host parameter shows param's own texts (the editor's, units and
// names included) and reads them back; param must outlive it.
void initHostParam(iplug::IParam& hostParam, const Param& param);
