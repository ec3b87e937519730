// The shared builder's input from a build-and-execute call's records.

#include "query_request.h"

namespace vldb::legacy_driver {

// Copies one call's records into the builder's input, then narrows that input when the call is a
// lookup read. A count is taken over only when its array is present, so a null array goes with a
// count of 0. With sequentialRead 0, lookupKey must succeed before the copied ranges and selection
// are dropped in favour of the key field.
bool queryInput(const BuildRequest& request, const TextCodec& codec, legacy_sql::QueryInput* input,
                LookupKey* key, ReadFailure* failure) {
  input->ranges = request.ranges;
  input->rangeCount = request.ranges != nullptr ? request.rangeCount : 0;
  input->selection = request.readInfo != nullptr ? request.readInfo->selection : nullptr;
  input->links = request.links;
  input->linkCount = request.links != nullptr ? request.linkCount : 0;
  input->sort = request.sort;
  input->group = request.group;
  input->descriptors = request.descriptors;
  input->descriptorCount = request.descriptors != nullptr ? request.descriptorCount : 0;
  input->expressions = request.expressions;
  input->expressionCount = request.expressions != nullptr ? request.expressionCount : 0;
  input->options = request.options;
  input->toUtf8 = [&codec](const char* narrow) -> std::optional<std::string> {
    if (narrow == nullptr) return std::string();
    return codec.toUtf8(narrow);
  };
  if (request.sequentialRead != 0) return true;
  // indexInfos may be null here, but fileInfos must have a first entry.
  if (!lookupKey(request.indexInfos != nullptr ? request.indexInfos[0] : nullptr,
                 request.fileInfos[0], key, failure)) {
    return false;
  }
  input->lookupField = key->field;
  input->ranges = nullptr;
  input->rangeCount = 0;
  input->selection = nullptr;
  return true;
}

}  // namespace vldb::legacy_driver
