// DbProperty and PropertyCollection (see property_collection.h).
//
// The array of a collection only grows: addCopy allocates one slot more and
// moves the pointers over, and a removal closes the gap without shrinking.
// Null slots may appear after a partly failed copy; every walk skips them.

#include "model/property_collection.h"

#include <cstring>

#include "model/db_value.h"
#include "model/strings.h"
#include "support/host_memory.h"
#include "support/logging.h"
#include "support/secrets.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

constexpr const char* kPropertySource = "dbproperty";
constexpr const char* kCollectionSource = "propcoll";

// Copies the strings and plain members of `source` into a new property.
void copyHead(DbProperty* property, const DbProperty& source) {
  property->name = duplicateWide(source.name);
  property->alternateName = duplicateWide(source.alternateName);
  property->auxiliaryText = duplicateWide(source.auxiliaryText);
  property->valueType = source.valueType;
  property->options = source.options;
}

bool namesEqual(const char16_t* entryName, const char16_t* name) {
  return entryName != nullptr && equalsNoCase(wideView(entryName), wideView(name));
}

// Index of the first non-null entry whose name (or alternate name) matches.
std::int32_t findIn(const PropertyCollection& collection, const char16_t* name,
                    char16_t* DbProperty::*member) {
  // The member pointer selects which of the two names is compared. With duplicates the lowest
  // index wins, and -1 means no match.
  for (std::uint32_t i = 0; i < collection.count; ++i) {
    const DbProperty* property = collection.properties[i];
    if (property == nullptr) {
      VLDB_RECORD_ASSERTION(kCollectionSource, "prop != NULL");
      continue;
    }
    if (namesEqual(property->*member, name)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

}  // namespace

// ---- DbProperty ---------------------------------------------------------------

void constructProperty(DbProperty* property) {
  property->size = sizeof(DbProperty);
  property->name = nullptr;
  property->alternateName = nullptr;
  property->auxiliaryText = nullptr;
  property->valueType = notSetValue;
  // The value is an allocation of its own and can be null when memory is short. The property is
  // still usable then, which is why the other functions test the value before they touch it.
  property->value = createValue(notSetValue);
  property->options = 0;
  property->subProperties = nullptr;
  if (property->value == nullptr) VLDB_RECORD_ASSERTION(kPropertySource, "value != NULL");
}

DbProperty* createProperty() {
  auto* property = static_cast<DbProperty*>(hostAlloc(sizeof(DbProperty)));
  if (property != nullptr) constructProperty(property);
  return property;
}

// A null source gives a constructed, empty property. Nested collections are copied through
// createPropertyCollectionCopy, which calls back here for each entry, so the copy is deep on every
// level.
DbProperty* createPropertyCopy(const DbProperty* source) {
  DbProperty* property = createProperty();
  if (property == nullptr || source == nullptr) return property;
  copyHead(property, *source);
  if (property->value != nullptr && source->value != nullptr) {
    copyFrom(property->value, source->value);
  }
  if (source->subProperties != nullptr) {
    property->subProperties = createPropertyCollectionCopy(source->subProperties);
  }
  if (property->value == nullptr) VLDB_RECORD_ASSERTION(kPropertySource, "value != NULL");
  return property;
}

// Unlike the destroy functions of the join tree nodes, this one frees the record too, so the
// pointer must not be used afterwards.
void destroyProperty(DbProperty* property) {
  if (property == nullptr) return;
  // Has to come first: the wipe recognizes the entry by its name and overwrites the text inside
  // the value, and both are freed below.
  wipePasswordValue(property);
  hostFree(property->name);
  hostFree(property->alternateName);
  hostFree(property->auxiliaryText);
  destroyValue(property->value);
  freePropertyCollection(property->subProperties);
  hostFree(property);
}

void wipePasswordValue(DbProperty* property) {
  if (property == nullptr || property->name == nullptr || property->value == nullptr) return;
  const DbValue& value = *property->value;
  // Only a constant of text type is overwritten, as other values do not hold characters. The name
  // is compared without regard to case, so PASSWORD matches as well.
  if (value.kind != kindSingle || value.data == nullptr ||
      (value.valueType != stringValue && value.valueType != memoValue) ||
      !equalsNoCase(wideView(property->name), u"Password")) {
    return;
  }
  auto* text = static_cast<char16_t*>(value.data);
  // The length is counted in characters and turned into bytes: a text of 8 characters clears 16
  // bytes. The value keeps its block, which destroyValue frees later.
  wipe(text, wideLength(text) * sizeof(char16_t));
}

std::u16string valueAsText(const DbProperty& property) {
  return property.value != nullptr ? toText(*property.value) : u"";
}

// The data is stored under the property's valueType, so that member must be set before the call. A
// value missing since construction is made up for here.
DbError setValue(DbProperty* property, void* data, std::uint16_t copy) {
  if (property->value == nullptr) {
    VLDB_RECORD_ASSERTION(kPropertySource, "FALSE");
    property->value = createValue(notSetValue);
    if (property->value == nullptr) return DbError_OutOfMemory;
  }
  setData(property->value, property->valueType, data, copy);
  // A copy that came out empty ran out of memory (a blob's empty block
  // aside, which has no copy).
  const bool copyFailed = copy != 0 && data != nullptr && property->value->data == nullptr &&
                          property->valueType != blobValue;
  return copyFailed ? DbError_OutOfMemory : DbError_Success;
}

DbError setStringValue(DbProperty* property, const char16_t* text) {
  if (property->valueType != stringValue) {
    VLDB_RECORD_ASSERTION(kPropertySource, "false");
    return DbError_GeneralFailure;
  }
  // With the copy flag set the text is only read.
  return setValue(property, const_cast<char16_t*>(text), 1);
}

// ---- PropertyCollection -------------------------------------------------------

void constructPropertyCollection(PropertyCollection* collection) {
  collection->size = sizeof(PropertyCollection);
  collection->count = 0;
  collection->properties = nullptr;
}

PropertyCollection* createPropertyCollection() {
  auto* collection = static_cast<PropertyCollection*>(hostAlloc(sizeof(PropertyCollection)));
  if (collection != nullptr) constructPropertyCollection(collection);
  return collection;
}

PropertyCollection* createPropertyCollectionCopy(const PropertyCollection* source) {
  PropertyCollection* collection = createPropertyCollection();
  // A null or empty source gives an empty collection, not null; null comes back only when the
  // collection record itself cannot be allocated.
  if (collection == nullptr || source == nullptr || source->count == 0 ||
      source->properties == nullptr) {
    return collection;
  }
  collection->properties = hostAllocArray<DbProperty*>(source->count);
  if (collection->properties == nullptr) return collection;
  // Set only once the array exists, so the count never exceeds the slots behind it. When the array
  // cannot be allocated, the copy stays empty with a count of 0.
  collection->count = source->count;
  for (std::uint32_t i = 0; i < source->count; ++i) {
    const DbProperty* entry = source->properties[i];
    // Entries keep their index: a null slot in the source stays a null slot, and an entry that
    // cannot be allocated leaves one as well.
    collection->properties[i] = entry != nullptr ? createPropertyCopy(entry) : nullptr;
  }
  return collection;
}

void clearPropertyCollection(PropertyCollection* collection) {
  if (collection->properties != nullptr) {
    for (std::uint32_t i = 0; i < collection->count; ++i) {
      destroyProperty(collection->properties[i]);
    }
  }
  hostFree(collection->properties);
  // Count and pointer are reset together, so the collection can be filled again or cleared twice.
  collection->count = 0;
  collection->properties = nullptr;
}

DbError freePropertyCollection(PropertyCollection* collection) {
  if (collection == nullptr) return DbError_Success;
  clearPropertyCollection(collection);
  hostFree(collection);
  return DbError_Success;
}

std::int32_t findIndex(const PropertyCollection& collection, const char16_t* name) {
  if (name == nullptr || name[0] == u'\0' || collection.properties == nullptr) return -1;
  // All names are searched before any alternate name. If entry 0 has the alternate name Server and
  // entry 1 the name Server, the answer is 1.
  const std::int32_t byName = findIn(collection, name, &DbProperty::name);
  return byName != -1 ? byName : findIn(collection, name, &DbProperty::alternateName);
}

std::uint16_t addCopy(PropertyCollection* collection, const DbProperty* source) {
  if (source == nullptr) return 0;
  DbProperty* property = createProperty();
  // A property without a value is given up before the collection is touched, so the copy at the
  // end has a target.
  if (property == nullptr || property->value == nullptr) {
    destroyProperty(property);
    return 0;
  }
  // The old array stays in place until the new one is filled, so a failed allocation leaves the
  // collection unchanged. Growing from 3 entries copies 3 pointers and puts the new one at index
  // 3.
  auto** grown = hostAllocArray<DbProperty*>(collection->count + std::size_t{1});
  if (grown == nullptr) {
    destroyProperty(property);
    return 0;
  }
  // An empty collection may have a null array, which memcpy must not be given even for 0 bytes.
  if (collection->count != 0) {
    std::memcpy(grown, collection->properties, collection->count * sizeof(DbProperty*));
  }
  grown[collection->count] = property;
  hostFree(collection->properties);
  collection->properties = grown;
  ++collection->count;

  // The entry is already in the collection here, so a string or nested copy that fails from now on
  // does not take it out again and the answer is still 1. The source may be an entry of this same
  // collection, as only the pointer array was replaced.
  copyHead(property, *source);
  if (source->subProperties != nullptr) {
    property->subProperties = createPropertyCollectionCopy(source->subProperties);
  }
  if (source->value != nullptr && hasValue(*source->value)) copyFrom(property->value, source->value);
  return 1;
}

// Entries are appended and never replace one of the same name. The earlier entry keeps the lower
// index, so findIndex goes on finding it.
DbError mergeFrom(PropertyCollection* collection, const PropertyCollection* other) {
  if (other == nullptr || other->properties == nullptr) return DbError_Success;
  // The count is taken first so that merging a collection into itself ends.
  const std::uint32_t count = other->count;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The array is read anew each round because addCopy replaces it when a collection is merged
    // into itself. The first entries keep their places, so the index stays valid.
    const DbProperty* entry = other->properties[i];
    if (entry == nullptr) {
      VLDB_RECORD_ASSERTION(kCollectionSource, "prop != NULL");
      continue;
    }
    addCopy(collection, entry);
  }
  return DbError_Success;
}

// Removes at most one entry. This level is searched first, and only without a match here are the
// nested collections tried in order, each down to its own nested ones. A null or empty name
// matches nothing and answers 0.
std::uint16_t removeByName(PropertyCollection* collection, const char16_t* name) {
  const std::int32_t found = findIndex(*collection, name);
  if (found != -1) {
    const auto i = static_cast<std::uint32_t>(found);
    DbProperty* removed = collection->properties[i];
    // With 4 entries and a match at index 1, the 2 pointers behind it move down one slot. Removing
    // the last entry moves none. The removed pointer was saved before its slot is overwritten.
    std::memmove(collection->properties + i, collection->properties + i + 1,
                 (collection->count - i - 1) * sizeof(DbProperty*));
    --collection->count;
    destroyProperty(removed);
    return 1;
  }
  if (collection->properties == nullptr) return 0;
  for (std::uint32_t i = 0; i < collection->count; ++i) {
    const DbProperty* property = collection->properties[i];
    if (property != nullptr && property->subProperties != nullptr &&
        removeByName(property->subProperties, name) == 1) {
      return 1;
    }
  }
  return 0;
}

}  // namespace vldb
