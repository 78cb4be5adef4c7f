// The host parameter that stands for one exported engine Param: name, range, steps, shape and
// value names, so the host's normalized position maps to the same value as the Param's own curve
// (linear, signed power and exponential; other curves are linear in value for the host).
#pragma once

#include "framework/IParam.h"
#include "core/Param.h"

// "group name" (at most 99 bytes), or the name alone for a Param without a group.
void hostParamName(const Param& param, char* text, int size);
// UI thread, at construction.
void initHostParam(iplug::IParam& hostParam, const Param& param);
