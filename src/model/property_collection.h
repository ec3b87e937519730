// Operations on DbProperty and PropertyCollection (records in
// <vldb/values.h>): the named, typed values the driver exchanges with the
// host, such as logon values and table properties.
//
// A collection owns its array and every property in it; a property owns its
// three strings, its DbValue and its nested collection, so freeing a
// collection frees the whole tree. Everything comes from the host allocator.
// Entries keep the order in which they were added and names need not be
// unique: lookups find the first match, comparing names without regard to
// letter case. Out of memory never throws: it leaves the member concerned
// null, or the collection unchanged, as each operation states.

#ifndef VLDB_MODEL_PROPERTY_COLLECTION_H_
#define VLDB_MODEL_PROPERTY_COLLECTION_H_

#include <cstdint>
#include <string>

#include <vldb/values.h>

namespace vldb {

// ---- DbProperty ---------------------------------------------------------------

// Size 32, no strings, value type 255, an empty DbValue of type 255 (null
// when it cannot be allocated), options 0, no nested collection.
void constructProperty(DbProperty* property);
// The same in a new record; null when memory is short.
DbProperty* createProperty();
// A new record holding a deep copy of `source` (null: an empty property);
// members that cannot be allocated stay null. Null when the record itself
// cannot be allocated.
DbProperty* createPropertyCopy(const DbProperty* source);
// Frees the strings, the value and the nested collection, then the record,
// wiping a password's text first (wipePasswordValue). Null does nothing.
void destroyProperty(DbProperty* property);

// Overwrites with zeros the text value of a property named "Password" in
// any letter case (the logon value of the password), so that the secret
// does not linger in memory that is given back. Other properties, and
// values that are not text, are left alone.
void wipePasswordValue(DbProperty* property);

// The value's text (toText of db_value.h); empty without a value.
std::u16string valueAsText(const DbProperty& property);

// Sets the value to `data` in the layout of the property's valueType, copied
// when `copy` is non-zero, otherwise taken over. 0, or 10 when memory is
// short.
DbError setValue(DbProperty* property, void* data, std::uint16_t copy);
// A copy of `text` as the value. 11 (value unchanged) when the property is
// not a string property (valueType 11).
DbError setStringValue(DbProperty* property, const char16_t* text);

// ---- PropertyCollection -------------------------------------------------------

// Size 12, no entries, no array.
void constructPropertyCollection(PropertyCollection* collection);
// The same in a new record; null when memory is short.
PropertyCollection* createPropertyCollection();
// A new record holding a deep copy of `source` (may be null); when the array
// cannot be allocated the copy is empty, and an entry that cannot be copied
// is a null slot. Null when the record itself cannot be allocated.
PropertyCollection* createPropertyCollectionCopy(const PropertyCollection* source);
// Frees every entry and the array: no entries, no array.
void clearPropertyCollection(PropertyCollection* collection);
// clearPropertyCollection, then frees the record; null does nothing. The
// body of DbFreePropertyCollection: always 0.
DbError freePropertyCollection(PropertyCollection* collection);

// Index of the first entry whose name equals `name` without regard to
// letter case, else of the first whose alternate name does; -1 when none
// does or `name` is null or empty.
std::int32_t findIndex(const PropertyCollection& collection, const char16_t* name);

// Appends a deep copy of `property`: 1, or 0 (collection unchanged) for a
// null property or when memory is short. A source without a value gives an
// entry with an empty value of type 255.
std::uint16_t addCopy(PropertyCollection* collection, const DbProperty* property);

// Appends copies of every entry of `other` (may be null) in order. Always 0;
// entries that cannot be copied are left out.
DbError mergeFrom(PropertyCollection* collection, const PropertyCollection* other);

// Removes the first property findIndex finds; when the top level has none,
// the first found in a nested collection, searched depth-first in entry
// order. 1 when a property was removed, else 0.
std::uint16_t removeByName(PropertyCollection* collection, const char16_t* name);

}  // namespace vldb

#endif  // VLDB_MODEL_PROPERTY_COLLECTION_H_
