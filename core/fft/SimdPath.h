// SimdPath: which instruction set the hot loops use. Chosen once at start-up from the CPU's
// features, so one build runs on any x86-64 machine; the scalar path is the reference and the path
// of other CPUs; tests force each path the CPU has.
#pragma once

enum class SimdPath : int {
  kScalar = 0,  // plain C++ loops: the reference
  kSse2 = 1,    // four lanes (every x86-64 CPU)
  kAvx2 = 2,    // eight lanes
};

// The widest path this CPU and its operating system run.
SimdPath bestSimdPath();
bool simdPathAvailable(SimdPath path);
// The path in use; any thread (a relaxed atomic, set at start-up to bestSimdPath()).
SimdPath simdPath();
// Tests and tools, while no render runs: forces a path; false (and no change) when this CPU does
// not have it.
bool setSimdPath(SimdPath path);
const char* simdPathName(SimdPath path);
