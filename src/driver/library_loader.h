// How the driver reaches libraries and the environment of the process.
//
// The driver loads its legacy library and reads its own file name through
// this interface. The default answers come from the platform layer; tests
// substitute a loader that hands out a scripted legacy library, records the
// paths the driver tried and sets the environment the driver sees.

#ifndef VLDB_DRIVER_LIBRARY_LOADER_H_
#define VLDB_DRIVER_LIBRARY_LOADER_H_

#include <optional>
#include <string>

#include "platform/platform.h"

namespace vldb {

class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;

  // One load attempt of `path` (see platform::loadLibrary); null on failure.
  virtual platform::ModuleHandle load(const std::string& path) {
    return platform::loadLibrary(path);
  }
  virtual void* symbol(platform::ModuleHandle module, const char* name) {
    return platform::findSymbol(module, name);
  }
  virtual void unload(platform::ModuleHandle module) { platform::freeLibrary(module); }
  virtual std::string moduleFileName(platform::ModuleHandle module) {
    return platform::moduleFileName(module);
  }
  virtual std::optional<std::string> environmentVariable(const char* name) {
    return platform::environmentVariable(name);
  }

  // The loader of the process: the platform layer itself.
  static LibraryLoader& system() {
    static LibraryLoader loader;
    return loader;
  }
};

}  // namespace vldb

#endif  // VLDB_DRIVER_LIBRARY_LOADER_H_
