// DbBindToField, DbBindToFieldEx and DbFreeFieldBinding over a query of the
// scripted library: by position through the field order, by name and
// occurrence, the expression-name rule, computed fields, positions outside
// the required fields, attached buffers, and no memory for the binding.

#include <gtest/gtest.h>

#include <vector>

#include "driver/field_binding.h"
#include "driver/query_fixture.h"
#include "support/host_memory.h"

namespace vldb::testing {
namespace {

// Runs real queries through the fixture's scripted library and checks what a field binding points
// at afterwards. A test lists tables and required fields, calls execute(), then binds through
// bind(), byPosition() or byName(), which leave the result in `answer` and the binding in
// `bindings`. What a binding holds is compared with the rowset's own buffers, states and
// descriptors, so execute() has to come first. Bindings made by a direct call must be added to
// `bindings` by hand, because the destructor frees just what that list holds.
class BindingTest : public QueryTest {
 protected:
  ~BindingTest() override {
    for (FieldBinding* binding : bindings) freeFieldBinding(binding);
  }

  // Works only when called before execute(), since the query is what uses these two entry points.
  // Both have to go for the rowset to end up with descriptorMode 0.
  void withoutDescriptors() {
    legacy.removeEntryPoint(OLD_DB::SQLBuildAndExecSQLQueryVer70ExIndex);
    legacy.removeEntryPoint(OLD_DB::SQLBuildAndExecSQLQueryVer70Index);
  }

  // The binding of `request` (null when refused); the result in `answer`.
  FieldBinding* bind(FieldBindRequest request) {
    request.size = sizeof request;
    // Starts from a value that is neither null nor a real binding, so a refusal that forgot to
    // write null would show up as a non-null result.
    FieldBinding* binding = reinterpret_cast<FieldBinding*>(1);
    answer = bindToField(rowset, &request, &binding);
    if (binding != nullptr) bindings.push_back(binding);
    return binding;
  }
  FieldBinding* byPosition(std::uint32_t position) {
    FieldBindRequest request{};
    request.kind = FieldBind_ByPosition;
    request.position = position;
    return bind(request);
  }
  // Occurrences count from 0: with two fields called Amount, 0 means the first and 1 the second.
  FieldBinding* byName(const char16_t* name, std::uint32_t occurrence = 0) {
    FieldBindRequest request{};
    request.kind = FieldBind_ByName;
    request.fieldName = const_cast<char16_t*>(name);
    request.occurrence = occurrence;
    return bind(request);
  }

  // The binding's place in file `file`: its state slot and value address.
  void expectInFile(const FieldBinding* binding, std::uint32_t file, std::size_t record,
                    std::size_t selectedBefore) {
    // A fatal failure leaves only this helper, which keeps the dereferences below from running on
    // null; the calling test goes on.
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->fileIndex, static_cast<std::int32_t>(file));
    // Slots count selected fields of the file, not its records. In the first test label is record
    // 1 of U but nothing of U is selected ahead of it, so its slot is 0.
    EXPECT_EQ(binding->stateSlot, rowset->fieldStates[file].get() + selectedBefore);
    EXPECT_EQ(binding->valueAddress,
              rowset->recordBuffers[file].get() + rowset->fieldInfo(file, record)->recordOffset);
  }

  // Not a value the tests expect, so a check made before any bind cannot pass by accident.
  DbError answer = -1;
  std::vector<FieldBinding*> bindings;
};

TEST_F(BindingTest, ByPositionThroughTheFieldOrder) {
  // The order here gives the file numbers: T is file 0 and U is file 1.
  tables = {t, u};
  requireExpression(u"total", u"id + 1");
  require(u, u"label", stringValue, 20);
  require(t, u"id");
  ASSERT_EQ(execute(), 0);
  // Entry position - 1 holds the index into requiredFields and fieldDescriptors, where the
  // expression has moved behind the table fields. Position 1 (total) leads to index 2, position 2
  // (label) to 0 and position 3 (id) to 1.
  ASSERT_EQ(rowset->fieldOrder, (std::vector<std::int32_t>{2, 0, 1}));

  // Position 2 is U's label, the first of the reordered fields.
  FieldBinding* label = byPosition(2);
  EXPECT_EQ(answer, 0);
  expectInFile(label, 1, 1, 0);
  EXPECT_EQ(label->fieldInfo, rowset->requiredFields[0]);
  EXPECT_EQ(label->valueType, stringValue);
  // The binding reports 10 although require() was given 20, and valueBytes adds one for the NUL:
  // 10 + 1 = 11.
  EXPECT_EQ(label->fieldSize, 10u);
  EXPECT_EQ(label->valueBytes, 11u) << "the characters and the NUL";
  EXPECT_EQ(label->descriptor, rowset->fieldDescriptors[0]);

  FieldBinding* id = byPosition(3);
  // Third in the query, yet first in its own file: file, record and slot are all 0 because the
  // counting starts again for each file.
  expectInFile(id, 0, 0, 0);
  EXPECT_EQ(id->valueType, int32sValue);
  EXPECT_EQ(id->fileHandle, rowset->fileHandles[0]);

  // Position 1, the expression, is computed: its value lies in the
  // computed-value buffer at its descriptor's offset.
  FieldBinding* total = byPosition(1);
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->fieldInfo, nullptr);
  EXPECT_EQ(total->descriptor, rowset->fieldDescriptors[2]);
  // (The read information is packed: its members are read by value.)
  std::uint8_t* const values = rowset->readInfo.computedValues;
  std::int16_t* const states = rowset->readInfo.computedStates;
  const std::uint16_t offset = rowset->fieldDescriptors[2]->computedOffset;
  EXPECT_EQ(total->valueAddress, values + offset);
  // The only computed field, so it takes the first computed state.
  EXPECT_EQ(total->stateSlot, states);
}

TEST_F(BindingTest, APositionOutsideTheRequiredFieldsIsRefused) {
  require(t, u"id");
  require(t, u"name", stringValue, 20);
  ASSERT_EQ(execute(), 0);
  // Positions start at 1, so with two fields 0 lies just below the range and 3 just above it.
  // 0xFFFFFFFF is -1 when read as signed and would slip past a signed upper bound.
  for (std::uint32_t position : {0u, 3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(byPosition(position), nullptr);
    EXPECT_EQ(answer, DbError_InvalidArgument);
  }
  // The last valid position still binds, which shows the upper bound is not one too low.
  EXPECT_NE(byPosition(2), nullptr);
}

TEST_F(BindingTest, NoRowsetNoRequestOrAnEmptyRowsetIsRefused) {
  require(t, u"id");
  ASSERT_EQ(execute(), 0);
  FieldBindRequest request{};
  request.size = sizeof request;
  request.kind = FieldBind_ByPosition;
  request.position = 1;
  FieldBinding* binding = nullptr;
  EXPECT_EQ(bindToField(nullptr, &request, &binding), DbError_InvalidArgument);
  EXPECT_EQ(bindToField(rowset, nullptr, &binding), DbError_InvalidArgument);
  // Kept so that the rowset can be put back as execute() left it; the calls below must fail for
  // their null arguments and not for an empty rowset.
  const std::uint32_t count = rowset->requiredFieldCount;
  rowset->requiredFieldCount = 0;
  EXPECT_EQ(bindToField(rowset, &request, &binding), DbError_InvalidArgument);
  rowset->requiredFieldCount = count;
  std::int16_t attached = 0;
  EXPECT_EQ(bindToFieldEx(nullptr, &request, &attached, &binding), DbError_InvalidArgument);
  EXPECT_EQ(bindToFieldEx(rowset, nullptr, &attached, &binding), DbError_InvalidArgument);
  EXPECT_EQ(binding, nullptr);
}

TEST_F(BindingTest, ByNameWithAnOccurrencePicksThatFieldOfTheNameInTheFile) {
  legacy.tables.push_back({"dbo.W", 1, {{"Amount", 4, 4}, {"other", 4, 4}, {"amount", 4, 4}}});
  tables = {host.table(u"w", u"dbo.W")};
  // The number in parentheses picks the occurrence, so this requires record 2 and not record 0.
  require(tables[0], u"Amount(1)");
  require(tables[0], u"other");
  ASSERT_EQ(execute(), 0);
  FieldBinding* second = byName(u"Amount", 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->fieldInfo, rowset->requiredFields[0]);
  // The second record named amount in any case, after two selected fields.
  EXPECT_EQ(second->stateSlot, rowset->fieldStates[0].get() + 2);
  EXPECT_EQ(second->valueAddress,
            rowset->recordBuffers[0].get() + rowset->fieldInfo(0, 2)->recordOffset);

  // A name that matches nothing binds the first required field.
  FieldBinding* unknown = byName(u"nothing");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->fieldInfo, rowset->requiredFields[0]);
  FieldBinding* other = byName(u"other");
  // Slots follow record order, not the order of the require() calls. The second Amount was
  // required first but sits in slot 2, while other, record 1, sits in slot 1 behind record 0.
  expectInFile(other, 0, 1, 1);
}

TEST_F(BindingTest, TheExpressionNameRuleWithoutDescriptors) {
  withoutDescriptors();
  require(t, u"id");
  require(t, u"name", stringValue, 20);
  require(t, u"Expr1002");
  ASSERT_EQ(execute(), 0);
  ASSERT_EQ(rowset->descriptorMode, 0);
  // Without descriptors the expression does have a field information record, unlike the computed
  // total of the first test, whose fieldInfo is null.
  ASSERT_NE(rowset->requiredFields[2], nullptr);
  FieldBinding* expression = byName(u"Expr1002");
  ASSERT_NE(expression, nullptr);
  EXPECT_EQ(expression->fieldInfo, rowset->requiredFields[2]);
  // No number, a number below 1000, a trailing letter and a lower-case prefix each spoil the
  // match. Case matters here, whereas the field name Amount above is matched in any case.
  for (const char16_t* name : {u"Expr", u"Expr999", u"Expr1001x", u"expr1002"}) {
    FieldBinding* none = byName(name);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->fieldInfo, rowset->requiredFields[0]) << "bound to the first field";
  }
  FieldBinding* name = byName(u"name");
  expectInFile(name, 0, 1, 1);
}

TEST_F(BindingTest, WithoutMemoryForTheBindingTheAnswerIs10AndNoBinding) {
  require(t, u"id");
  ASSERT_EQ(execute(), 0);
  const long live = hostAllocationCounts().live;
  // Armed for the one bind and switched off straight after it, so that the failure hits nothing
  // but the binding's own memory.
  failHostAllocationAfter(0, true);
  EXPECT_EQ(byPosition(1), nullptr);
  failHostAllocationAfter(-1);
  EXPECT_EQ(answer, DbError_OutOfMemory);
  EXPECT_EQ(hostAllocationCounts().live, live);
  EXPECT_EQ(freeFieldBinding(nullptr), 0);
}

// ---- Attached buffers ----

struct AttachCase {
  // Becomes the end of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* label;
  std::uint32_t position;  // 1 id (int32), 2 name (20 characters), 3 price (number)
  std::uint32_t bufferSize;
  std::uint32_t type;
  bool attached;
};

// BindingTest already brings in ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AttachedBuffers : public BindingTest, public ::testing::WithParamInterface<AttachCase> {};

TEST_P(AttachedBuffers, AttachWhenTheValueFitsInItsOwnType) {
  const AttachCase& c = GetParam();
  require(t, u"id");
  require(t, u"name", stringValue, 20);
  require(t, u"price", numberValue, 8);
  ASSERT_EQ(execute(), 0);
  // Must stay at least as large as the largest bufferSize in the cases, now 40.
  unsigned char buffer[64];
  FieldBindRequest request{};
  request.size = sizeof request;
  request.kind = FieldBind_ByPosition;
  request.position = c.position;
  request.buffer = buffer;
  request.bufferSize = c.bufferSize;
  request.valueType = c.type;
  FieldBinding* binding = nullptr;
  // Neither 0 nor 1, so the call has to write the flag itself.
  std::int16_t attached = -1;
  ASSERT_EQ(bindToFieldEx(rowset, &request, &attached, &binding), 0);
  bindings.push_back(binding);
  // A buffer that does not fit is no error: the call still answers 0 and hands out a plain binding
  // with the three client members unset.
  EXPECT_EQ(attached, c.attached ? 1 : 0);
  EXPECT_EQ(binding->clientBuffer, c.attached ? buffer : nullptr);
  EXPECT_EQ(binding->clientBufferSize, c.attached ? c.bufferSize : 0u);
  EXPECT_EQ(binding->clientType, c.attached ? c.type : notSetValue);
}

// Size is tested on both sides of the limit: 4 bytes hold an int32 and 3 do not; 20 characters of
// 2 bytes need 40, with no room asked for a NUL, so 39 is one short. The other cases have enough
// room but another type, and no conversion is offered.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttachedBuffers,
    ::testing::Values(AttachCase{"int32_in_4", 1, 4, int32sValue, true},
                      AttachCase{"int32_in_3", 1, 3, int32sValue, false},
                      AttachCase{"int32_as_int16", 1, 4, int16sValue, false},
                      AttachCase{"string_in_40", 2, 40, stringValue, true},
                      AttachCase{"string_in_39", 2, 39, stringValue, false},
                      AttachCase{"number_in_8", 3, 8, numberValue, true},
                      AttachCase{"number_as_currency", 3, 8, currencyValue, false}),
    [](const ::testing::TestParamInfo<AttachCase>& info) { return info.param.label; });

TEST_F(BindingTest, ABufferSizeWithoutABufferAnswers11AndHandsOutNoBinding) {
  require(t, u"id");
  ASSERT_EQ(execute(), 0);
  FieldBindRequest request{};
  request.size = sizeof request;
  request.kind = FieldBind_ByPosition;
  request.position = 1;
  // The buffer pointer is still null from the zeroed request, so this size contradicts it.
  request.bufferSize = 4;
  request.valueType = int32sValue;
  FieldBinding* binding = nullptr;
  std::int16_t attached = -1;
  const long live = hostAllocationCounts().live;
  EXPECT_EQ(bindToFieldEx(rowset, &request, &attached, &binding), DbError_GeneralFailure);
  EXPECT_EQ(binding, nullptr);
  EXPECT_EQ(hostAllocationCounts().live, live);

  // No buffer at all: a plain binding.
  request.bufferSize = 0;
  // The value type is still set from above, so a type without a buffer is accepted; only the size
  // was refused.
  ASSERT_EQ(bindToFieldEx(rowset, &request, &attached, &binding), 0);
  bindings.push_back(binding);
  EXPECT_EQ(binding->clientBuffer, nullptr);
}

}  // namespace
}  // namespace vldb::testing
