// FUnknown's plumbing that the binding's objects share: the answer of queryInterface and the
// reference count of an object that deletes itself when its last reference goes.
#pragma once

#include <atomic>

#include "framework/vst3/Vst3Abi.h"

namespace vst3 {

// queryInterface once the object has chosen its interface pointer for the asked id (null when it
// has none): the answer in *obj, carrying a reference of its own.
inline tresult answerQuery(FUnknown* found, void** obj) {
  *obj = found;
  if (found == nullptr) return kNoInterface;
  found->addRef();
  return kResultOk;
}

// Starts at the creator's reference; hosts add and release references from any thread. Owner
// befriends it when its destructor is not public.
template <typename Owner>
class ReferenceCount {
 public:
  uint32 add() { return count_.fetch_add(1) + 1; }
  // The references left; at 0 the owner (which holds this count) is deleted.
  uint32 release(Owner* owner) {
    const uint32 left = count_.fetch_sub(1) - 1;
    if (left == 0) delete owner;
    return left;
  }

 private:
  std::atomic<uint32> count_{1};
};

}  // namespace vst3
