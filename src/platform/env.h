// The operating system as the driver reaches it: one replaceable interface.
//
// An Env is everything of the system whose answers steer the driver and that
// a test wants to choose: loading a library, looking up its symbols and giving
// it back, the file name of a module, environment variables and the
// machine-wide registry string. The driver's two bindings, the legacy library
// (PreQEDll with its search path) and the logging library (Logging), take the
// Env they are given, so one object decides what the driver sees of the
// system. Env::Default() is the real platform (platform.h). A test derives
// from EnvWrapper, which forwards every call to a target Env, and overrides
// only the calls it scripts or fails: the scripted legacy library answers the
// loads of its own path, a wrapper around it can make one registry read come
// back empty or one load fail, and every other call still reaches the target.
//
// Thread safety: Env::Default() may be called from several threads at once,
// as the platform functions may, and is never destroyed, so it stays usable
// while the driver library is being unloaded. An Env handed to the driver is
// called from whichever threads the host calls the driver on; a test's Env
// that keeps state guards it when its test calls in from several threads.

#ifndef VLDB_PLATFORM_ENV_H_
#define VLDB_PLATFORM_ENV_H_

#include <optional>
#include <string>

#include "platform/platform.h"

namespace vldb {

class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env() = default;

  // The real platform, shared by the whole process.
  static Env& Default();

  // One load attempt of `path` (see platform::loadLibrary); null on failure.
  virtual platform::ModuleHandle loadLibrary(const std::string& path) = 0;
  // The export `name` of `module`, or null. REQUIRES: module is not null.
  virtual void* findSymbol(platform::ModuleHandle module, const char* name) = 0;
  // Gives a library back; a null module does nothing.
  virtual void freeLibrary(platform::ModuleHandle module) = 0;
  // Full file name of `module` (see platform::moduleFileName).
  virtual std::string moduleFileName(platform::ModuleHandle module) = 0;
  // The environment variable `name`, or an empty optional when it is not set.
  virtual std::optional<std::string> environmentVariable(const char* name) = 0;
  // A string value of the machine-wide registry (see
  // platform::machineRegistryString).
  virtual std::optional<std::u16string> machineRegistryString(const char16_t* key,
                                                              const char16_t* value) = 0;
};

// Forwards every call to `target`; derive from it and override the calls to
// script or fail.
class EnvWrapper : public Env {
 public:
  // REQUIRES: `target` outlives this wrapper.
  explicit EnvWrapper(Env& target) : target_(target) {}

  Env& target() const { return target_; }

  platform::ModuleHandle loadLibrary(const std::string& path) override {
    return target_.loadLibrary(path);
  }
  void* findSymbol(platform::ModuleHandle module, const char* name) override {
    return target_.findSymbol(module, name);
  }
  void freeLibrary(platform::ModuleHandle module) override { target_.freeLibrary(module); }
  std::string moduleFileName(platform::ModuleHandle module) override {
    return target_.moduleFileName(module);
  }
  std::optional<std::string> environmentVariable(const char* name) override {
    return target_.environmentVariable(name);
  }
  std::optional<std::u16string> machineRegistryString(const char16_t* key,
                                                      const char16_t* value) override {
    return target_.machineRegistryString(key, value);
  }

 private:
  Env& target_;
};

}  // namespace vldb

#endif  // VLDB_PLATFORM_ENV_H_
