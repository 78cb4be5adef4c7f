// Text helpers of the theme format: blank trimming, upper-casing and the theme's number reader.
#pragma once

#include <string>

// Without leading and trailing spaces (tabs and other white space stay).
std::string trimSpaces(std::string text);
// Every byte through the C library's toupper.
std::string toUpper(std::string text);
// The theme's lenient number reader: leading spaces, an optional "-", digits, an optional "."
// and fraction digits, in 32-bit float arithmetic. No exponent and no error: any byte other than
// the first "." counts as a digit worth its code minus that of "0" (so "1x" is not 1). Empty text
// (or a negative length) gives 0.
float parseFloat(const char* text, int length);
