// Field binding (see field_binding.h): finding a required field by position
// or by name, locating its bytes and state, and attaching the host's buffer.

#include "driver/field_binding.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "driver/driver.h"
#include "driver/rowset.h"
#include "model/value_conversion.h"
#include "support/code_pages.h"
#include "support/host_memory.h"
#include "support/logging.h"

namespace vldb {
namespace {

constexpr const char* kSource = "rowsethandle";

// Narrow names compared without regard to case (ASCII letters fold; other
// bytes compare as they are). A null name counts as empty.
bool narrowEqualsNoCase(const char* a, const char* b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

bool emptyName(const char* name) { return name == nullptr || name[0] == '\0'; }

// The expression number of a name "Expr<digits>": the digits' value minus
// 1000; nothing for any other name ("Expr" alone, other characters).
std::optional<long long> expressionNumber(std::u16string_view name) {
  constexpr std::u16string_view kPrefix = u"Expr";
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix)
    return std::nullopt;
  const std::u16string_view digits = name.substr(kPrefix.size());
  if (digits.size() > 12) return std::nullopt;  // far beyond any field count
  long long value = 0;
  for (char16_t unit : digits) {
    if (unit < u'0' || unit > u'9') return std::nullopt;
    value = value * 10 + (unit - u'0');
  }
  return value - 1000;
}

// The narrow name of required field k: its descriptor's when the rowset
// has descriptors, else its field record's (null when it has none).
const char* requiredFieldName(const RowsetHandle& rowset, std::uint32_t k) {
  if (rowset.descriptorMode != 0) {
    const PreQEFieldDescriptor* descriptor =
        k < rowset.fieldDescriptors.size() ? rowset.fieldDescriptors[k] : nullptr;
    return descriptor != nullptr ? descriptor->fieldName : nullptr;
  }
  const PreQEFieldInfo* field = k < rowset.requiredFields.size() ? rowset.requiredFields[k] : nullptr;
  return field != nullptr ? field->name : nullptr;
}

// The index among the required fields that `request` names, or nothing for
// a position outside them. A name that matches nothing gives 0.
std::optional<std::uint32_t> requiredFieldIndex(const RowsetHandle& rowset,
                                                const FieldBindRequest& request) {
  const std::uint32_t count = rowset.requiredFieldCount;
  if (request.kind == FieldBind_ByPosition) {
    if (request.position < 1 || request.position > count) return std::nullopt;
    std::int64_t index = request.position - 1;
    if (!rowset.fieldOrder.empty()) {
      if (static_cast<std::size_t>(index) >= rowset.fieldOrder.size()) return std::nullopt;
      index = rowset.fieldOrder[static_cast<std::size_t>(index)];
    }
    if (index < 0 || index >= count) return std::nullopt;
    return static_cast<std::uint32_t>(index);
  }

  std::u16string wanted = request.fieldName != nullptr ? request.fieldName : u"";
  if (request.occurrence > 0) {
    const std::string digits = std::to_string(request.occurrence);
    wanted += u'(';
    wanted.append(digits.begin(), digits.end());
    wanted += u')';
  }
  const std::uint32_t codePage = rowset.driver().currentCodePage();
  for (std::uint32_t k = 0; k < count; ++k) {
    const char* name = requiredFieldName(rowset, k);
    if (name == nullptr) continue;
    const std::optional<std::u16string> wide = wideFromNarrow(name, codePage);
    if (wide && *wide == wanted) return k;
  }
  if (rowset.descriptorMode == 0 && request.fieldName != nullptr) {
    const std::optional<long long> number = expressionNumber(request.fieldName);
    if (number && *number >= 0 && *number < count &&
        emptyName(requiredFieldName(rowset, static_cast<std::uint32_t>(*number))))
      return static_cast<std::uint32_t>(*number);
  }
  return 0;
}

// The value type and size a field record or descriptor gives.
void describe(FieldBinding& binding) {
  if (binding.fieldInfo != nullptr) {
    binding.valueType = legacyToValueType(static_cast<std::uint16_t>(binding.fieldInfo->fieldType));
    binding.fieldSize = binding.fieldInfo->size != 0 ? binding.fieldInfo->size
                                                     : binding.fieldInfo->alternateSize;
  } else if (binding.descriptor != nullptr) {
    binding.valueType = legacyToValueType(static_cast<std::uint16_t>(binding.descriptor->fieldType));
    binding.fieldSize = binding.descriptor->valueSize != 0 ? binding.descriptor->valueSize
                                                           : binding.descriptor->alternateSize;
  } else {
    return;
  }
  const std::uint32_t type = binding.valueType;
  if (type == stringValue) binding.hostLength = 2 * binding.fieldSize;
  else if (type == memoValue || type == blobValue) binding.hostLength = binding.fieldSize;
  else binding.hostLength = AIsFixedSizeValue(type) ? hostValueSize(type) : binding.fieldSize;
}

// The bytes of a field of `size` (a string's characters and its NUL) that lie
// at `offset` of a buffer of `bufferLength` bytes.
std::uint32_t widthWithin(std::uint32_t valueType, std::uint32_t size, std::uint32_t offset,
                          std::uint32_t bufferLength) {
  if (offset >= bufferLength) return 0;
  const std::uint32_t width = valueType == stringValue ? size + 1 : size;
  return std::min(width, bufferLength - offset);
}

// A computed field: its value in the computed-value buffer at its
// descriptor's offset, its state in the computed-field states at its place
// among the computed fields.
void bindComputed(const RowsetHandle& rowset, std::uint32_t index, FieldBinding& binding) {
  describe(binding);
  std::size_t place = 0;
  while (place < rowset.computedFields.size() && rowset.computedFields[place] != index) ++place;
  // A field missing from the list has no state of its own (its place would
  // be past the end of the states).
  if (place < rowset.computedFields.size() && rowset.readInfo.computedStates != nullptr)
    binding.stateSlot = rowset.readInfo.computedStates + place;
  // The buffer holds the computed values one after the other.
  std::uint32_t total = 0;
  for (std::uint32_t j : rowset.computedFields) {
    const PreQEFieldDescriptor* other =
        j < rowset.fieldDescriptors.size() ? rowset.fieldDescriptors[j] : nullptr;
    if (other != nullptr) total += other->valueSize;
  }
  if (rowset.readInfo.computedValues == nullptr) return;
  const std::uint32_t offset = binding.descriptor->computedOffset;
  binding.valueBytes = widthWithin(binding.valueType, binding.fieldSize, offset, total);
  if (binding.valueBytes > 0) binding.valueAddress = rowset.readInfo.computedValues + offset;
}

// A field of a file: the record of that name and occurrence, its state at
// the count of the selected fields before it, its bytes at its offset.
void bindInFile(const RowsetHandle& rowset, std::uint32_t index, std::uint32_t occurrence,
                FieldBinding& binding) {
  if (index < rowset.fileOfField.size()) binding.fileIndex = rowset.fileOfField[index];
  if (index < rowset.requiredFields.size()) binding.fieldInfo = rowset.requiredFields[index];
  describe(binding);
  const std::uint32_t file = static_cast<std::uint32_t>(binding.fileIndex);
  if (binding.fieldInfo == nullptr || binding.fileIndex < 0 || file >= rowset.fileCount ||
      file >= rowset.fileInfos.size() || rowset.fileInfos[file] == nullptr)
    return;
  const PreQEDataFileInfo& info = *rowset.fileInfos[file];
  if (file < rowset.fileHandles.size()) binding.fileHandle = rowset.fileHandles[file];
  const std::int32_t records = info.fields != nullptr && info.fieldCount > 0 ? info.fieldCount : 0;
  std::uint32_t occurrences = 0;
  std::int32_t selected = 0;
  for (std::int32_t j = 0; j < records; ++j) {
    const PreQEFieldInfo* record = rowset.fieldInfo(file, static_cast<std::size_t>(j));
    if (narrowEqualsNoCase(record->name, binding.fieldInfo->name)) {
      if (occurrences == occurrence) {
        if (file < rowset.fieldStates.size() && rowset.fieldStates[file] != nullptr)
          binding.stateSlot = rowset.fieldStates[file].get() + selected;
        std::uint8_t* buffer =
            file < rowset.recordBuffers.size() ? rowset.recordBuffers[file].get() : nullptr;
        binding.valueBytes =
            widthWithin(binding.valueType, binding.fieldSize, record->recordOffset, info.recordLength);
        if (buffer != nullptr && binding.valueBytes > 0)
          binding.valueAddress = buffer + record->recordOffset;
        return;
      }
      ++occurrences;
    }
    if (record->selected != 0) ++selected;
  }
}

}  // namespace

FieldBinding* FieldBinding::create() {
  void* block = hostAlloc(sizeof(FieldBinding));
  if (block == nullptr) return nullptr;
  return new (block) FieldBinding();
}

void FieldBinding::destroy(FieldBinding* binding) {
  if (binding == nullptr) return;
  binding->~FieldBinding();
  hostFree(binding);
}

std::uint32_t clientValueLength(std::uint32_t valueType, std::uint32_t fieldSize,
                                std::uint32_t bufferSize) {
  switch (valueType) {
    case stringValue:
      return 2 * fieldSize;
    case dateTimeValue:
      return bufferSize >= 12 ? 12 : legacyValueSize(valueType);
    case decimalValue:
      return sizeof(DbDecimal);  // stored in the host layout
    default:
      return AIsFixedSizeValue(valueType) ? legacyValueSize(valueType) : fieldSize;
  }
}

DbError bindToField(RowsetHandle* rowset, const FieldBindRequest* request,
                    FieldBinding** binding) {
  if (rowset == nullptr || rowset->requiredFieldCount == 0 || request == nullptr ||
      binding == nullptr)
    return DbError_InvalidArgument;
  const std::optional<std::uint32_t> index = requiredFieldIndex(*rowset, *request);
  if (!index) {
    *binding = nullptr;
    return DbError_InvalidArgument;
  }
  FieldBinding* made = FieldBinding::create();
  *binding = made;
  if (made == nullptr) return DbError_OutOfMemory;

  if (rowset->descriptorMode != 0 && *index < rowset->fieldDescriptors.size()) {
    made->descriptor = rowset->fieldDescriptors[*index];
    if (made->descriptor != nullptr &&
        (made->descriptor->aggregateCode != 0 || made->descriptor->isExpression != 0)) {
      bindComputed(*rowset, *index, *made);
      return DbError_Success;
    }
  }
  bindInFile(*rowset, *index, request->occurrence, *made);
  return DbError_Success;
}

DbError bindToFieldEx(RowsetHandle* rowset, const FieldBindRequest* request,
                      std::int16_t* usingClientBuffer, FieldBinding** binding) {
  if (rowset == nullptr || request == nullptr || usingClientBuffer == nullptr ||
      binding == nullptr)
    return DbError_InvalidArgument;
  rowset->driver().languageStepFor(rowset->server);
  const DbError bound = bindToField(rowset, request, binding);
  if (bound != DbError_Success) return bound;
  if (*binding == nullptr) {
    VLDB_RECORD_ASSERTION(kSource, "FALSE");
    return DbError_GeneralFailure;
  }
  if (request->bufferSize == 0) return DbError_Success;
  FieldBinding& made = **binding;
  if (request->buffer == nullptr) {
    VLDB_RECORD_ASSERTION(kSource, "FALSE");
    // A failed bind hands out no binding.
    FieldBinding::destroy(&made);
    *binding = nullptr;
    return DbError_GeneralFailure;
  }
  const std::uint32_t type = made.valueType;
  std::int16_t attached = 0;
  if (type == request->valueType && (AIsFixedSizeValue(type) || type == stringValue) &&
      clientValueLength(type, made.fieldSize, request->bufferSize) <= request->bufferSize)
    attached = 1;
  *usingClientBuffer = attached;
  if (attached != 0) {
    made.clientBuffer = request->buffer;
    made.clientBufferSize = request->bufferSize;
    made.clientType = request->valueType;
  } else if (type != blobValue && type != memoValue &&
             !(type == stringValue && made.fieldSize > 256)) {
    VLDB_RECORD_ASSERTION(kSource,
                          "usingClientInfo || returnedType == blobValue || returnedType == "
                          "memoValue || (returnedType == stringValue && nBytesInField > 256)");
  }
  return DbError_Success;
}

DbError freeFieldBinding(FieldBinding* binding) {
  FieldBinding::destroy(binding);
  return DbError_Success;
}

}  // namespace vldb
