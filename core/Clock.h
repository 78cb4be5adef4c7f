// The program's monotonic time base: status messages and editor animations count from the load.
#pragma once

void initStartTime();        // once, when the module is loaded (also done by a static initialiser)
double secondsSinceStart();  // seconds since initStartTime, never decreasing

// Tests only: freeze the clock at the given time (a negative value lets it run again).
void setSecondsSinceStartForTesting(double seconds);
