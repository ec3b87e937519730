// Property collections: lookups by name and alternate name, copies, merges,
// removal at every depth, values, and allocation failure.

#include "model/property_collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/db_value.h"
#include "model/strings.h"
#include "support/host_memory.h"

namespace vldb {
namespace {

// A string property named `name` (alternate name optional) with `text`.
DbProperty* stringProperty(const char16_t* name, const char16_t* text,
                           const char16_t* alternate = nullptr) {
  DbProperty* property = createProperty();
  property->name = duplicateWide(name);
  property->alternateName = duplicateWide(alternate);
  // The type has to be set before the text: a new property has the type notSetValue, and
  // setStringValue refuses it with 11.
  property->valueType = stringValue;
  if (text != nullptr) {
    EXPECT_EQ(setStringValue(property, text), 0);
  }
  return property;
}

// Takes over the property: the collection gets its own copy and the original is destroyed, so the
// caller must not use the pointer afterwards.
void add(PropertyCollection* collection, DbProperty* property) {
  EXPECT_EQ(addCopy(collection, property), 1);
  destroyProperty(property);
}

// "Server", "Database", "User ID" and "Password", the last with a nested
// collection holding "Inner" and "Deep".
PropertyCollection* logonValues() {
  // The tests rely on this order, with the password at index 3. The caller owns the result and
  // frees it.
  PropertyCollection* collection = createPropertyCollection();
  add(collection, stringProperty(u"Server", u"host", u"PreQE Server"));
  add(collection, stringProperty(u"Database", u"db"));
  add(collection, stringProperty(u"User ID", u"me"));
  DbProperty* password = stringProperty(u"Password", u"secret");
  // The options and the auxiliary text are set to values a new copy would not have by chance, so
  // that the copy test can tell whether they were carried over.
  password->options = 8;
  password->auxiliaryText = duplicateWide(u"aux");
  password->subProperties = createPropertyCollection();
  add(password->subProperties, stringProperty(u"Inner", u"1"));
  add(password->subProperties, stringProperty(u"Deep", u"2"));
  // The password goes in last, once its nested collection is filled, because add stores a copy and
  // destroys the original.
  add(collection, password);
  return collection;
}

// Reads every slot without a check, so it is only for collections with no null slot and no null
// name.
std::vector<std::u16string> names(const PropertyCollection& collection) {
  std::vector<std::u16string> result;
  for (std::uint32_t i = 0; i < collection.count; ++i) {
    result.push_back(collection.properties[i]->name);
  }
  return result;
}

TEST(PropertyCollectionTest, ConstructsEmpty) {
  PropertyCollection* collection = createPropertyCollection();
  // The size field holds the structure's own size in bytes, not a number of entries; count has
  // that.
  EXPECT_EQ(collection->size, sizeof(PropertyCollection));
  EXPECT_EQ(collection->count, 0u);
  EXPECT_EQ(collection->properties, nullptr);
  EXPECT_EQ(freePropertyCollection(collection), 0);
  EXPECT_EQ(freePropertyCollection(nullptr), 0);

  DbProperty* property = createProperty();
  EXPECT_EQ(property->size, sizeof(DbProperty));
  EXPECT_EQ(property->valueType, notSetValue);
  // A new property already has a value object, itself marked as unset, and its text is empty
  // rather than null.
  ASSERT_NE(property->value, nullptr);
  EXPECT_EQ(property->value->valueType, notSetValue);
  EXPECT_EQ(property->value->kind, kindNone);
  EXPECT_EQ(valueAsText(*property), u"");
  destroyProperty(property);
}

TEST(PropertyCollectionTest, FindsNamesBeforeAlternateNames) {
  PropertyCollection* collection = createPropertyCollection();
  add(collection, stringProperty(u"", u"empty name"));
  // This entry carries "Target" as its alternate name, and entry 3 has "target" as its name. A
  // search that tried both names entry by entry would stop here at 1 instead of going on to 3.
  add(collection, stringProperty(u"A", u"1", u"Target"));
  // An entry without a name must be passed over by the search, not compared.
  add(collection, stringProperty(nullptr, u"2"));
  add(collection, stringProperty(u"target", u"3"));
  add(collection, stringProperty(u"\u00C9t\u00E9 \u0394", u"4"));
  add(collection, stringProperty(u"User ID", u"5"));
  // The names match without regard to case, beyond ASCII too: U+00C9 matches U+00E9 and U+0394
  // matches U+03B4. Spaces count, so two in place of one find nothing.
  struct Case {
    const char16_t* name;
    std::int32_t expected;
  } cases[] = {
      {nullptr, -1},
      {u"", -1},       // even though entry 0 has an empty name
      {u"TARGET", 3},  // entry 1's alternate name matches too, but names come first
      {u"a", 1},
      {u"user id", 5},
      {u"USER ID", 5},
      {u"User  ID", -1},
      {u"\u00E9T\u00C9 \u03B4", 4},
      {u"missing", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(findIndex(*collection, c.name), c.expected);
  // Removal follows the same order of search: it takes entry 3 by its name and leaves entry 1,
  // which the next lookup reaches.
  EXPECT_EQ(removeByName(collection, u"target"), 1);
  EXPECT_EQ(findIndex(*collection, u"target"), 1);  // now through the alternate name
  freePropertyCollection(collection);
}

TEST(PropertyCollectionTest, DuplicateNamesFindTheFirst) {
  PropertyCollection* collection = createPropertyCollection();
  add(collection, stringProperty(u"Key", u"first"));
  add(collection, stringProperty(u"KEY", u"second"));
  EXPECT_EQ(collection->count, 2u);
  EXPECT_EQ(findIndex(*collection, u"key"), 0);
  // Only the first match is removed, though both names match. The second entry moves up to index 0
  // and is found from then on.
  EXPECT_EQ(removeByName(collection, u"key"), 1);
  EXPECT_EQ(valueAsText(*collection->properties[findIndex(*collection, u"key")]), u"second");
  freePropertyCollection(collection);
}

TEST(PropertyCollectionTest, CopiesAreIndependent) {
  PropertyCollection* source = logonValues();
  PropertyCollection* copy = createPropertyCollectionCopy(source);
  // The source is freed before anything is checked, so a pointer shared with it would be left
  // dangling in the copy.
  freePropertyCollection(source);

  ASSERT_EQ(names(*copy),
            (std::vector<std::u16string>{u"Server", u"Database", u"User ID", u"Password"}));
  const DbProperty& server = *copy->properties[0];
  EXPECT_EQ(std::u16string(server.alternateName), u"PreQE Server");
  EXPECT_EQ(valueAsText(server), u"host");
  const DbProperty& password = *copy->properties[3];
  EXPECT_EQ(password.options, 8u);
  EXPECT_EQ(password.valueType, stringValue);
  EXPECT_EQ(std::u16string(password.auxiliaryText), u"aux");
  EXPECT_EQ(valueAsText(password), u"secret");
  ASSERT_NE(password.subProperties, nullptr);
  EXPECT_EQ(names(*password.subProperties), (std::vector<std::u16string>{u"Inner", u"Deep"}));
  EXPECT_EQ(valueAsText(*password.subProperties->properties[1]), u"2");

  // Copying null gives an empty collection, not null, and it must be freed like any other.
  PropertyCollection* empty = createPropertyCollectionCopy(nullptr);
  EXPECT_EQ(empty->count, 0u);
  EXPECT_EQ(empty->properties, nullptr);
  freePropertyCollection(empty);

  // Copying a single property takes its nested collection along; both values are read after the
  // collection it came from is gone.
  DbProperty* single = createPropertyCopy(copy->properties[3]);
  freePropertyCollection(copy);
  EXPECT_EQ(valueAsText(*single), u"secret");
  EXPECT_EQ(valueAsText(*single->subProperties->properties[0]), u"1");
  destroyProperty(single);
}

TEST(PropertyCollectionTest, RemovesAtTheShallowestLevel) {
  PropertyCollection* collection = logonValues();
  // Present only in the nested collection of the fourth entry.
  EXPECT_EQ(removeByName(collection, u"deep"), 1);
  EXPECT_EQ(collection->count, 4u);
  EXPECT_EQ(names(*collection->properties[3]->subProperties),
            (std::vector<std::u16string>{u"Inner"}));
  EXPECT_EQ(removeByName(collection, u"deep"), 0);
  EXPECT_EQ(removeByName(collection, nullptr), 0);

  // The entries behind the removed one move up and keep their order, so indexes taken before a
  // removal are no longer valid.
  EXPECT_EQ(removeByName(collection, u"database"), 1);
  EXPECT_EQ(names(*collection), (std::vector<std::u16string>{u"Server", u"User ID", u"Password"}));

  // Removing the last entry keeps the array; adding afterwards still works.
  DbProperty** array = collection->properties;
  EXPECT_EQ(removeByName(collection, u"Password"), 1);
  EXPECT_EQ(collection->count, 2u);
  EXPECT_EQ(collection->properties, array);
  // The new entry must land at index 2, directly behind the two that remain, in the slot the
  // password had.
  add(collection, stringProperty(u"Added", u"x"));
  EXPECT_EQ(names(*collection), (std::vector<std::u16string>{u"Server", u"User ID", u"Added"}));
  freePropertyCollection(collection);
}

TEST(PropertyCollectionTest, AddCopyOfAnEmptyValueLeavesItUnset) {
  PropertyCollection* collection = createPropertyCollection();
  DbProperty* property = createProperty();
  property->name = duplicateWide(u"Empty");
  // Only the declared type is set here, not a value. The two are separate: the copy keeps
  // int32sValue on the property while its value object stays unset.
  property->valueType = int32sValue;
  EXPECT_EQ(addCopy(collection, property), 1);
  // There is nothing to copy, so the answer is 0, the number of entries added.
  EXPECT_EQ(addCopy(collection, nullptr), 0);
  destroyProperty(property);
  const DbProperty& added = *collection->properties[0];
  EXPECT_EQ(added.valueType, int32sValue);
  EXPECT_EQ(added.value->kind, kindNone);
  EXPECT_EQ(added.value->valueType, notSetValue);
  freePropertyCollection(collection);
}

TEST(PropertyCollectionTest, MergeAppendsCopiesInOrder) {
  PropertyCollection* collection = createPropertyCollection();
  add(collection, stringProperty(u"Own", u"0"));
  PropertyCollection* other = logonValues();
  // Here 0 means success, unlike addCopy, where 1 does. A null source also succeeds and adds
  // nothing.
  EXPECT_EQ(mergeFrom(collection, other), 0);
  EXPECT_EQ(mergeFrom(collection, nullptr), 0);
  freePropertyCollection(other);
  EXPECT_EQ(names(*collection),
            (std::vector<std::u16string>{u"Own", u"Server", u"Database", u"User ID", u"Password"}));
  EXPECT_EQ(valueAsText(*collection->properties[4]->subProperties->properties[0]), u"1");

  // Merging a collection into itself doubles it once.
  EXPECT_EQ(mergeFrom(collection, collection), 0);
  EXPECT_EQ(collection->count, 10u);
  EXPECT_EQ(std::u16string(collection->properties[9]->name), u"Password");
  freePropertyCollection(collection);
}

TEST(PropertyCollectionTest, NullSlotsAreSkipped) {
  PropertyCollection* collection = logonValues();
  destroyProperty(collection->properties[1]);
  collection->properties[1] = nullptr;  // as a partly failed copy leaves it
  // An empty slot keeps its place, so the entries behind it keep their indexes.
  EXPECT_EQ(findIndex(*collection, u"User ID"), 2);
  EXPECT_EQ(findIndex(*collection, u"Database"), -1);
  PropertyCollection* merged = createPropertyCollection();
  mergeFrom(merged, collection);
  // Merging leaves the empty slot out and gives 3 entries, whereas copying the collection keeps
  // it, with a count of 4 and null at index 1. Indexes therefore carry over to a copy but not to a
  // merged collection.
  EXPECT_EQ(merged->count, 3u);
  PropertyCollection* copy = createPropertyCollectionCopy(collection);
  EXPECT_EQ(copy->count, 4u);
  EXPECT_EQ(copy->properties[1], nullptr);
  // The search has to step over the null slot to reach the password's nested collection.
  EXPECT_EQ(removeByName(copy, u"inner"), 1);
  freePropertyCollection(copy);
  freePropertyCollection(merged);
  freePropertyCollection(collection);
}

TEST(PropertyCollectionTest, Values) {
  DbProperty* property = createProperty();
  // The result 11 means that the property's type is not a string type, and the value is left
  // unset.
  EXPECT_EQ(setStringValue(property, u"x"), 11);  // value type 255
  EXPECT_EQ(property->value->kind, kindNone);

  property->valueType = int32sValue;
  std::int32_t number = -12;
  EXPECT_EQ(setValue(property, &number, 1), 0);
  // The variable is changed after the call to show that setValue keeps a copy of the number and
  // not its address.
  number = 5;
  EXPECT_EQ(valueAsText(*property), u"-12");
  EXPECT_EQ(property->value->valueType, int32sValue);
  // A refused text leaves the earlier value in place, so the property still reads as -12.
  EXPECT_EQ(setStringValue(property, u"x"), 11);
  EXPECT_EQ(valueAsText(*property), u"-12");

  property->valueType = stringValue;
  EXPECT_EQ(setStringValue(property, u"text"), 0);
  EXPECT_EQ(valueAsText(*property), u"text");

  // A property that lost its value gets a new one.
  destroyValue(property->value);
  // The pointer is cleared along with the value, so that the calls below see a missing value and
  // not a freed one.
  property->value = nullptr;
  EXPECT_EQ(valueAsText(*property), u"");
  EXPECT_EQ(setStringValue(property, u"again"), 0);
  EXPECT_EQ(valueAsText(*property), u"again");
  destroyProperty(property);
}

// The password's text is wiped before its property is freed; the memory of
// every other value is left as it is.
TEST(PropertyCollectionTest, WipesOnlyPasswordTexts) {
  struct Case {
    const char16_t* name;
    bool wiped;
  };
  // The whole name must match, without regard to case: a trailing space or a prefix is enough to
  // leave the text alone.
  const Case cases[] = {{u"Password", true},   {u"PASSWORD", true}, {u"password", true},
                        {u"Password ", false}, {u"User ID", false}, {u"PreQEPassword", false},
                        {u"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::u16string(c.name).size());
    DbProperty* property = stringProperty(c.name, u"secret");
    // The address is taken before the call, so the check reads the very memory that held the text.
    // That needs the wipe to overwrite it in place and not free it.
    const auto* text = static_cast<const char16_t*>(property->value->data);
    wipePasswordValue(property);
    EXPECT_EQ(property->value->kind, kindSingle);
    // The length of 6 is given because a wiped text is all NULs: read up to its first NUL it would
    // seem empty even if only the first character had been cleared.
    EXPECT_EQ(std::u16string(text, 6), c.wiped ? std::u16string(6, u'\0') : u"secret");
    destroyProperty(property);
  }

  // A password held as a number, without a value or without a name is left.
  DbProperty* number = createProperty();
  number->name = duplicateWide(u"Password");
  // The name matches here but the type isn't a string, so the number must stay readable.
  number->valueType = int32sValue;
  std::int32_t digits = 1234;
  ASSERT_EQ(setValue(number, &digits, 1), 0);
  wipePasswordValue(number);
  EXPECT_EQ(valueAsText(*number), u"1234");
  destroyValue(number->value);
  number->value = nullptr;
  wipePasswordValue(number);
  destroyProperty(number);
  DbProperty* unnamed = stringProperty(nullptr, u"secret");
  wipePasswordValue(unnamed);
  EXPECT_EQ(valueAsText(*unnamed), u"secret");
  destroyProperty(unnamed);
  wipePasswordValue(nullptr);
}

TEST(PropertyCollectionTest, OutOfMemory) {
  DbProperty* property = createProperty();
  property->valueType = stringValue;
  // The argument is the number of allocations that still succeed, so 0 makes the very next one
  // fail; -1 ends the failures. Running out of memory is reported as 10, apart from the 11 for a
  // wrong type.
  failHostAllocationAfter(0);
  EXPECT_EQ(setStringValue(property, u"text"), 10);
  failHostAllocationAfter(-1);
  destroyValue(property->value);
  property->value = nullptr;
  // This time the property has no value object, so a new one would have to be allocated before the
  // text, and that failure must also be reported as 10.
  failHostAllocationAfter(0);
  EXPECT_EQ(setStringValue(property, u"text"), 10);
  failHostAllocationAfter(-1);
  destroyProperty(property);

  // addCopy either appends a copy or leaves the collection as it was.
  PropertyCollection* source = logonValues();
  PropertyCollection* collection = createPropertyCollection();
  add(collection, stringProperty(u"Own", u"0"));
  // Each pass allows one more allocation than the last, which moves the failure through every
  // allocation addCopy makes until a pass gets through whole. The limit of 50 ends the test if
  // that never happens.
  for (long successes = 0;; ++successes) {
    ASSERT_LT(successes, 50);
    failHostAllocationAfter(successes);
    const std::uint16_t added = addCopy(collection, source->properties[3]);
    // Failures are switched off before the checks, so that only addCopy runs short of memory.
    failHostAllocationAfter(-1);
    // The result and the count must agree: 0 leaves the one entry "Own", and 1 makes it two.
    ASSERT_EQ(collection->count, 1u + added);
    EXPECT_EQ(findIndex(*collection, u"Own"), 0);
    if (added == 0) continue;
    const DbProperty& copy = *collection->properties[1];
    // An entry may be added although parts of it could not be copied, so a result of 1 doesn't
    // prove it complete. The loop goes on until the name, the text and both nested entries are
    // there.
    const bool complete = copy.name != nullptr && valueAsText(copy) == u"secret" &&
                          copy.subProperties != nullptr && copy.subProperties->count == 2;
    // The entry is taken out by hand because an incomplete copy may have no name to remove it by.
    // Setting the count back to 1 gives the next pass the same start.
    destroyProperty(collection->properties[1]);
    collection->count = 1;
    if (complete) break;
  }

  // Copies of whole collections under every failure.
  for (long successes = 0;; ++successes) {
    ASSERT_LT(successes, 100);
    failHostAllocationAfter(successes);
    PropertyCollection* copy = createPropertyCollectionCopy(source);
    failHostAllocationAfter(-1);
    // Each pointer is checked before the step below it. The counts alone don't prove a full copy,
    // because a failed entry leaves a null slot that is still counted.
    const bool complete = copy != nullptr && copy->count == 4 && copy->properties[3] != nullptr &&
                          copy->properties[3]->subProperties != nullptr &&
                          copy->properties[3]->subProperties->count == 2 &&
                          copy->properties[3]->subProperties->properties[1] != nullptr &&
                          valueAsText(*copy->properties[3]->subProperties->properties[1]) == u"2";
    // The result doesn't matter: the lookup only has to get through a partial copy with null slots
    // or missing names.
    if (copy != nullptr) findIndex(*copy, u"Deep");
    freePropertyCollection(copy);
    if (complete) break;
  }
  freePropertyCollection(collection);
  freePropertyCollection(source);
}

}  // namespace
}  // namespace vldb
