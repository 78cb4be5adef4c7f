// The VST3 factory of the module: built on first request, kept until ModuleExit, counted as hosts
// expect.
#include "framework/vst3/Vst3Factory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "framework/PluginFactory.h"
#include "framework/vst3/Vst3Component.h"
#include "framework/vst3/Vst3Unknown.h"

namespace vst3 {
namespace {

// Presents the plug-in's class list and instances to a host through the VST3 factory interface.
// moduleFactory hands out one static object, which fetches the underlying plug-in factory when it
// is first needed and translates its records into the host's fixed-size structs. Creating an
// instance checks the asked class id, builds the plug-in with the current host context, wraps it
// in a component and lets that component answer for the asked interface. One mutex guards the
// factory pointer and the host context, and releaseModuleFactory gives both back.
template <size_t N>
void copyText(char8 (&out)[N], const std::string& text) {
  // Text that is too long is cut to leave room for the terminator: with N = 4, "abcdef" is stored
  // as "abc" and one zero.
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, 0, N - n);
}

// Writes each 32-bit word with its highest byte first, whatever the machine's byte order: a first
// word of 0x12345678 becomes the bytes 12 34 56 78 at out[0] to out[3].
void toTuid(const iplug::ClassID& cid, char* out) {
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b)
      out[w * 4 + b] = static_cast<char>(cid[static_cast<size_t>(w)] >> (24 - 8 * b));
}

// Inverse of toTuid. The cast through uint8 matters where char is signed: a byte 0x80 would
// otherwise widen to 0xFFFFFF80 and set the bits of its neighbours. The words must start at zero
// because the bytes are OR-ed in.
iplug::ClassID fromTuid(const char* bytes) {
  iplug::ClassID cid{};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b)
      cid[static_cast<size_t>(w)] |= static_cast<uint32>(static_cast<uint8>(bytes[w * 4 + b]))
                                     << (24 - 8 * b);
  return cid;
}

// mutex_ is not recursive and plugins() takes it, so a method that needs both must call plugins()
// before it locks.
class ModuleFactory final : public IPluginFactory3 {
 public:
  // The plug-in's factory, taken on the first request after load (or after releaseAll, for a host
  // that goes on after ModuleExit).
  iplug::PluginFactory& plugins() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (factory_ == nullptr) factory_ = ::GetPluginFactory();
    return *factory_;
  }
  // Module exit: nothing of the host's or the plug-in's is kept past it.
  void releaseAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (hostContext_ != nullptr) hostContext_->release();
    hostContext_ = nullptr;
    if (factory_ != nullptr) {
      factory_->release();
      // Cleared so that a second releaseAll does nothing here and a later plugins() fetches the
      // factory again.
      factory_ = nullptr;
      FreePluginFactory();
    }
  }

  tresult queryInterface(const TUID iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    const bool ours = FUnknown::iid == iid || IPluginFactory::iid == iid ||
                      IPluginFactory2::iid == iid || IPluginFactory3::iid == iid;
    // An id outside these four sets *obj to null and returns kNoInterface.
    return answerQuery(ours ? this : nullptr, obj);
  }
  // The factory lives as long as the module; the count is kept for hosts that check it.
  uint32 addRef() override { return references_.fetch_add(1) + 1; }
  uint32 release() override {
    const uint32 count = references_.load();
    if (count == 0) return 0;
    return references_.fetch_sub(1) - 1;
  }

  tresult getFactoryInfo(PFactoryInfo* info) override {
    if (info == nullptr) return kInvalidArgument;
    const iplug::FactoryInfo& f = plugins().getFactoryInfo();
    std::memset(info, 0, sizeof *info);
    copyText(info->vendor, f.vendor);
    copyText(info->url, f.url);
    copyText(info->email, f.email);
    info->flags = f.flags;
    return kResultOk;
  }

  int32 countClasses() override { return plugins().countClasses(); }

  tresult getClassInfo(int32 index, PClassInfo* info) override {
    const iplug::ClassInfo* c = plugins().getClassInfo(index);
    // The plug-in's factory answers null for an index it has no class for, which the host sees as
    // an invalid argument.
    if (c == nullptr || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    toTuid(c->cid, info->cid);
    info->cardinality = c->cardinality;
    copyText(info->category, c->category);
    copyText(info->name, c->name);
    return kResultOk;
  }

  tresult getClassInfo2(int32 index, PClassInfo2* info) override {
    const iplug::ClassInfo* c = plugins().getClassInfo(index);
    if (c == nullptr || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    toTuid(c->cid, info->cid);
    info->cardinality = c->cardinality;
    copyText(info->category, c->category);
    copyText(info->name, c->name);
    info->classFlags = c->classFlags;
    copyText(info->subCategories, c->subCategories);
    copyText(info->vendor, c->vendor);
    copyText(info->version, c->version);
    copyText(info->sdkVersion, c->sdkVersion);
    return kResultOk;
  }

  tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override {
    const iplug::ClassInfo* c = plugins().getClassInfo(index);
    if (c == nullptr || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    toTuid(c->cid, info->cid);
    info->cardinality = c->cardinality;
    copyText(info->category, c->category);
    copyUtf16(c->name, info->name, 64);
    info->classFlags = c->classFlags;
    copyText(info->subCategories, c->subCategories);
    copyUtf16(c->vendor, info->vendor, 64);
    copyUtf16(c->version, info->version, 64);
    copyUtf16(c->sdkVersion, info->sdkVersion, 64);
    return kResultOk;
  }

  tresult setHostContext(FUnknown* context) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The new context is counted before the old one is released, so setting the same object again
    // cannot drop its last reference in between. Null just clears the context.
    if (context != nullptr) context->addRef();
    if (hostContext_ != nullptr) hostContext_->release();
    hostContext_ = context;
    return kResultOk;
  }

  tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) return kInvalidArgument;
    const iplug::ClassID wanted = fromTuid(cid);
    iplug::PluginFactory& factory = plugins();
    bool known = false;
    for (int i = 0; i < factory.countClasses(); ++i)
      known = known || factory.getClassInfo(i)->cid == wanted;
    // Checked first so that an unknown class is told apart from a failed creation, which returns
    // kOutOfMemory below.
    if (!known) return kInvalidArgument;
    std::unique_ptr<iplug::IPlugVST3> plugin;
    {
      // Held during creation so that setHostContext or releaseAll cannot release the context while
      // it is being used. Code reached from this call must not come back to plugins(), which would
      // deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      plugin = factory.createInstance(wanted, hostContext_);
    }
    if (plugin == nullptr) return kOutOfMemory;
    Vst3Component* component = nullptr;
    try {
      component = new Vst3Component(std::move(plugin));
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    const tresult result = component->queryInterface(iid, obj);
    component->release();  // the caller's reference is the one queryInterface added
    return result;
  }

 private:
  iplug::PluginFactory* factory_ = nullptr;  // under mutex_
  // Starts at 0 because moduleFactory adds the reference for each caller.
  std::atomic<uint32> references_{0};
  std::mutex mutex_;
  // Holds a counted reference, under mutex_.
  FUnknown* hostContext_ = nullptr;
};

// Trivially destructible: nothing of ours runs at dlclose that could call into a host object
// (ModuleExit gave everything back).
ModuleFactory& theFactory() {
  static ModuleFactory factory;
  // A member with a destructor of its own, such as a smart pointer, fails the build here, which is
  // why the pointers above are raw and released by hand.
  static_assert(std::is_trivially_destructible_v<ModuleFactory>);
  return factory;
}

}  // namespace

IPluginFactory* moduleFactory() {
  ModuleFactory& factory = theFactory();
  factory.plugins();  // built now, so a host's first questions never wait for it
  factory.addRef();
  return &factory;
}

// Leaves the reference count and the static object itself in place.
void releaseModuleFactory() { theFactory().releaseAll(); }

}  // namespace vst3
