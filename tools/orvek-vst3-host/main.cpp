// orvek-vst3-host: looks at a built VST3 bundle through the binary interface alone, as a host
// would. "moduleinfo BUNDLE" prints the bundle's Contents/Resources/moduleinfo.json from the
// factory's own answers; "list-params BUNDLE" prints the parameters a host shows (neither hidden
// nor the bypass switch) in orvek-render's --list-params form.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/vst3-host/AbiHost.h"

namespace {

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Six characters and the terminating zero need seven of the eight bytes.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Writes the 16 bytes in memory order as 32 uppercase digits; a zero byte does not end the loop.
// The cast to unsigned matters where char is signed: 0x9A would otherwise widen to FFFFFF9A and be
// cut to "FF".
std::string hexId(const char* cid) {
  std::string out;
  char digits[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(cid[i]));
    out += digits;
  }
  return out;
}

// Collects the class entries in a string before printing, because the bundle's version stands
// above the class list in the output but is taken from the classes. Without IPluginFactory2 both
// the list and the version stay empty.
int moduleInfo(abihost::Module& module) {
  vst3::IPluginFactory* factory = module.factory();
  vst3::PFactoryInfo info{};
  factory->getFactoryInfo(&info);
  void* obj = nullptr;
  vst3::IPluginFactory2* factory2 = nullptr;
  if (factory->queryInterface(vst3::IPluginFactory2::iid.bytes, &obj) == vst3::kResultOk)
    factory2 = static_cast<vst3::IPluginFactory2*>(obj);
  std::string version;
  std::string classes;
  for (int i = 0; i < factory->countClasses(); ++i) {
    vst3::PClassInfo2 c{};
    if (factory2 == nullptr || factory2->getClassInfo2(i, &c) != vst3::kResultOk) continue;
    // The first class with a version that is not empty supplies the bundle's version.
    if (version.empty()) version = c.version;
    std::string subs;
    std::string all = c.subCategories;
    size_t start = 0;
    // Splits at the bars and drops empty pieces. For "Instrument|Synth" the bar is at 10, so the
    // first piece has 10 characters and the next search starts at 11, finds no bar and takes the
    // rest. After a trailing bar start equals the size, where substr still gives an empty string.
    while (start <= all.size()) {
      const size_t bar = all.find('|', start);
      const std::string one = all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      if (!one.empty()) subs += (subs.empty() ? "" : ", ") + jsonText(one);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    // The separator goes in front of an entry once there is an earlier one, so a skipped class
    // leaves no stray comma.
    if (!classes.empty()) classes += ",\n";
    classes += "    {\n      \"CID\": " + jsonText(hexId(c.cid)) + ",\n      \"Category\": " +
               jsonText(c.category) + ",\n      \"Name\": " + jsonText(c.name) +
               ",\n      \"Vendor\": " + jsonText(c.vendor) + ",\n      \"Version\": " +
               jsonText(c.version) + ",\n      \"SDKVersion\": " + jsonText(c.sdkVersion) +
               ",\n      \"Sub Categories\": [" + subs + "],\n      \"Class Flags\": " +
               std::to_string(c.classFlags) + ",\n      \"Cardinality\": " +
               std::to_string(c.cardinality) + ",\n      \"Snapshots\": []\n    }";
  }
  // Gives back the reference that the successful queryInterface handed out.
  if (factory2 != nullptr) factory2->release();
  const auto flag = [&](int32_t bit) { return (info.flags & bit) != 0 ? "true" : "false"; };
  std::printf(
      "{\n  \"Name\": %s,\n  \"Version\": %s,\n  \"Factory Info\": {\n    \"Vendor\": %s,\n"
      "    \"URL\": %s,\n    \"E-Mail\": %s,\n    \"Flags\": {\n      \"Unicode\": %s,\n"
      "      \"Classes Discardable\": %s,\n      \"Component Non Discardable\": %s\n    }\n"
      "  },\n  \"Compatibility\": [],\n  \"Classes\": [\n%s\n  ]\n}\n",
      jsonText("Orvek").c_str(), jsonText(version).c_str(), jsonText(info.vendor).c_str(),
      jsonText(info.url).c_str(), jsonText(info.email).c_str(), flag(vst3::PFactoryInfo::kUnicode),
      flag(vst3::PFactoryInfo::kClassesDiscardable),
      flag(vst3::PFactoryInfo::kComponentNonDiscardable), classes.c_str());
  return 0;
}

int listParams(abihost::Module& module) {
  abihost::HostApplication host;
  int status = 0;
  {
    // The inner block ends the instance's life before the host's references are counted below. The
    // host is declared outside it because the instance works with the host until its destructor is
    // done.
    abihost::Instance instance(module, host);
    if (!instance.ok()) {
      std::fprintf(stderr, "orvek-vst3-host: %s\n", instance.error().c_str());
      return 1;
    }
    vst3::IEditController* controller = instance.controller();
    std::string lines;
    int shown = 0;
    for (int i = 0; i < controller->getParameterCount(); ++i) {
      vst3::ParameterInfo p{};
      // One unreadable parameter makes the exit status 1, but the rest are still listed.
      if (controller->getParameterInfo(i, p) != vst3::kResultOk) {
        status = 1;
        continue;
      }
      // Skipped parameters take no number: shown counts printed rows, so if parameter 0 is the
      // bypass switch, parameter 1 is listed as 0.
      if ((p.flags & (vst3::ParameterInfo::kIsHidden | vst3::ParameterInfo::kIsBypass)) != 0) continue;
      // The host's texts of both ends and of the default, as orvek-render lists them.
      std::string texts[3];
      const double at[3] = {0.0, 1.0, p.defaultNormalizedValue};
      for (int k = 0; k < 3; ++k) {
        // Zeroed for each value, so a call that writes nothing gives an empty text and not the
        // previous one.
        vst3::String128 text{};
        controller->getParamStringByValue(p.id, at[k], text);
        texts[k] = abihost::toUtf8(text, 128);
      }
      char line[512];
      std::snprintf(line, sizeof line, "%4d  %-22s  %-8s  %s  %s .. %s  default %s\n", shown,
                    abihost::toUtf8(p.title, 128).c_str(), abihost::toUtf8(p.shortTitle, 128).c_str(),
                    p.stepCount > 0 ? "int   " : "double", texts[0].c_str(), texts[1].c_str(),
                    texts[2].c_str());
      lines += line;
      ++shown;
    }
    // The rows were held back until here because their count is printed first.
    std::printf("%d host parameters (index, name, short title, type, range, default)\n%s", shown,
                lines.c_str());
  }
  // One is the host's own reference. Any more were left by the plug-in after its instance was
  // destroyed: a count of 3 is reported as 2 kept.
  if (host.references() != 1) {
    std::fprintf(stderr, "orvek-vst3-host: the plug-in kept %u references to the host\n",
                 host.references() - 1);
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Rejecting unknown commands here lets the last line take anything but "moduleinfo" as
  // "list-params". Wrong usage exits with 2, a bundle that does not load with 1.
  if (argc != 3 || (std::strcmp(argv[1], "moduleinfo") != 0 && std::strcmp(argv[1], "list-params") != 0)) {
    std::fputs("usage: orvek-vst3-host moduleinfo|list-params BUNDLE.vst3\n", stderr);
    return 2;
  }
  abihost::Module module(argv[2]);
  if (!module.loaded()) {
    std::fprintf(stderr, "orvek-vst3-host: %s\n", module.error().c_str());
    return 1;
  }
  return std::strcmp(argv[1], "moduleinfo") == 0 ? moduleInfo(module) : listParams(module);
}
