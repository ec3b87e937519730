// How a legacy driver defines an exported entry point: visible, checked
// against the function type the interface header gives for its name, and
// guarded so that nothing is thrown across the interface (out of memory
// becomes result 2, anything else result 1 with the driver's message).

#ifndef VLDB_LEGACY_DRIVER_ENTRY_POINT_H_
#define VLDB_LEGACY_DRIVER_ENTRY_POINT_H_

#include <olddb/olddb.h>

#include <new>
#include <type_traits>

#include "legacy_driver.h"

#define P2S_EXPORT extern "C" __attribute__((visibility("default")))

#define P2S_CHECK_TYPE(name)                                                   \
  static_assert(std::is_same_v<decltype(&name), OLD_DB::name##Proc>,           \
                #name " must have the interface's function type")

namespace vldb::legacy_driver {

template <class Body>
OLD_DB::PhysDbError guarded(char16_t* errorText, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return report(errorText, OLD_DB::physDbOutOfMemory, "out of memory");
  } catch (...) {
    return report(errorText, OLD_DB::physDbFailed, legacyDriver().unexpectedFailure());
  }
}

}  // namespace vldb::legacy_driver

#endif  // VLDB_LEGACY_DRIVER_ENTRY_POINT_H_
