// Posix shared objects and programs carry no version resource.

#include "platform/version_info.h"

namespace vldb::platform {

std::optional<VersionInfo> fileVersionInfo(const std::string&) { return std::nullopt; }

}  // namespace vldb::platform
