// posix: stdout passes bytes through as it is.

#include "standard_output.h"

namespace vldbtool {

void writeStandardOutputAsBytes() {}

}  // namespace vldbtool
