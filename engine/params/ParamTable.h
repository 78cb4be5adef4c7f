// ParamTable: the instrument's 281 parameters in their fixed order (names and ranges in
// model/EngineParams.h), the first index of every group instance, and the host export list.
//
// Threads: build runs on the UI thread at the engine's construction; afterwards the lists are
// read-only and the Params' own fields carry their thread rules (core/Param.h).
#pragma once

#include <array>
#include <vector>

#include "core/Param.h"
#include "model/EngineParams.h"

class EngineModulation;

class ParamTable {
 public:
  ParamTable() = default;
  ParamTable(const ParamTable&) = delete;
  ParamTable& operator=(const ParamTable&) = delete;

  // Creates every Param; modulation lists its targets among them and adds the modulation slots.
  void build(EngineModulation& modulation);

  // Any thread: the index of the Param of group (null for none) and name, or -1.
  int findIndex(const char* group, const char* name) const;

  std::vector<Param>& params() { return params_; }
  const std::vector<Param>& params() const { return params_; }
  // Lists 0..6: first index of every instance of each group; list 7: the total count.
  const std::array<std::vector<int>, kParamGroupCount + 1>& groupStarts() const { return paramIndex_; }
  // params indices of the host parameters, in host order.
  const std::vector<int>& exportList() const { return exportList_; }

 private:
  void buildTrackParams(int track);
  void buildGlobalParams();
  void buildEnvelopeParams(int envelope);
  void buildLfoParams(int lfo);
  void buildFxSlotParams(int slot);
  void buildSynthParams();
  void buildExportList();

  std::vector<Param> params_;
  std::array<std::vector<int>, kParamGroupCount + 1> paramIndex_;
  std::vector<int> exportList_;
};
