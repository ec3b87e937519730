// Env::Default(): the platform functions behind the Env interface.

#include "platform/env.h"

#include <new>

namespace vldb {
namespace {

class PlatformEnv final : public Env {
 public:
  platform::ModuleHandle loadLibrary(const std::string& path) override {
    return platform::loadLibrary(path);
  }
  void* findSymbol(platform::ModuleHandle module, const char* name) override {
    return platform::findSymbol(module, name);
  }
  void freeLibrary(platform::ModuleHandle module) override { platform::freeLibrary(module); }
  std::string moduleFileName(platform::ModuleHandle module) override {
    return platform::moduleFileName(module);
  }
  std::optional<std::string> environmentVariable(const char* name) override {
    return platform::environmentVariable(name);
  }
  std::optional<std::u16string> machineRegistryString(const char16_t* key,
                                                      const char16_t* value) override {
    return platform::machineRegistryString(key, value);
  }
};

}  // namespace

Env& Env::Default() {
  // Built in static storage and never destroyed: static destructors that run
  // while the library is unloaded may still reach it, and nothing is left on
  // the heap when the library goes.
  alignas(PlatformEnv) static unsigned char storage[sizeof(PlatformEnv)];
  static Env* const env = new (storage) PlatformEnv;
  return *env;
}

}  // namespace vldb
