// Windows: stdout opened in text mode would write each LF as CR LF.

#include "standard_output.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace vldbtool {

void writeStandardOutputAsBytes() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace vldbtool
