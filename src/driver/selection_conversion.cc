// Record selection towards the legacy driver (see selection_conversion.h).
//
// The walk collects one range condition per convertible comparison, in the
// order of the tree, with the exact flag: it starts at 1 and drops to 0 when
// an any-of node is left out of the expression tree; from then on no all-of
// or any-of node collects anything, so the list never holds a part of an
// "or" that the expression does not describe. What the walk has collected
// is owned by it until the list is handed out, so a failure part way, or an
// exception of the standard allocator, leaves nothing behind.

#include "driver/selection_conversion.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "model/db_value.h"
#include "model/query_request.h"
#include "model/value_conversion.h"
#include "support/code_pages.h"
#include "support/host_memory.h"
#include "support/logging.h"

namespace vldb {
namespace {

constexpr const char* kSource = "dbcomponents\\dbdll\\vldb2preQE\\convert";
constexpr std::uint32_t kMaxLegacyCount = std::numeric_limits<std::int16_t>::max();

// What a bound points to, for the time step: a value in the host layout of
// a value type, or a text (strings and patterns).
constexpr std::uint32_t kTextLayout = stringValue;

struct ConditionDeleter {
  void operator()(PreQERangeCondition* condition) const { freeRangeCondition(condition); }
};
using ConditionPtr = std::unique_ptr<PreQERangeCondition, ConditionDeleter>;
struct HostDeleter {
  void operator()(void* block) const { hostFree(block); }
};
using TextPtr = std::unique_ptr<char, HostDeleter>;
// The slot of the root of an expression tree, whose tree is freed unless it
// was handed out.
struct ExpressionSlot {
  ExpressionSlot() = default;
  ExpressionSlot(const ExpressionSlot&) = delete;
  ExpressionSlot& operator=(const ExpressionSlot&) = delete;
  ~ExpressionSlot() { freeSelectionExpression(root); }
  PreQESelectionNode* root = nullptr;
};

// The name and the value pairs of a condition, with their bounds (a single
// value's two bounds are one).
void freeConditionParts(PreQERangeCondition& condition) {
  hostFree(condition.fieldName);
  if (condition.values == nullptr) return;
  for (std::int16_t i = 0; i < condition.valueCount; ++i) {
    const PreQERangeValue& pair = condition.values[i];
    if (pair.upper != pair.lower) hostFree(pair.upper);
    hostFree(pair.lower);
  }
  hostFree(condition.values);
}

DbError fail(DbError result) {
  VLDB_RECORD_ASSERTION(kSource, "FALSE");
  return result;
}

// A new narrow copy of `prefix` followed by `text` in `codePage`: 0, 10, or
// 11 when the text has no form in the code page. A null text gives null.
DbError narrowCopy(const char16_t* text, std::uint32_t codePage, char** out,
                   const char* prefix = "") {
  *out = nullptr;
  if (text == nullptr) return DbError_Success;
  std::optional<std::string> narrow = narrowFromWide(text, codePage);
  if (!narrow) return DbError_GeneralFailure;
  const std::size_t prefixBytes = std::strlen(prefix);
  char* copy = static_cast<char*>(hostAlloc(prefixBytes + narrow->size() + 1));
  if (copy == nullptr) return DbError_OutOfMemory;
  std::memcpy(copy, prefix, prefixBytes);
  std::memcpy(copy + prefixBytes, narrow->c_str(), narrow->size() + 1);
  *out = copy;
  return DbError_Success;
}

void* newDouble(double number) {
  void* block = hostAlloc(sizeof number);
  if (block != nullptr) std::memcpy(block, &number, sizeof number);
  return block;
}

// One bound: the legacy value of a single value through `out` and the
// layout it has through `layout`. A missing value (null, or without data)
// gives a null bound.
bool isIntegerType(std::uint32_t type) {
  return type <= int32uValue || type == booleanValue || type == int64sValue ||
         type == int64uValue;
}
bool isNumericType(std::uint32_t type) {
  return isIntegerType(type) || type == numberValue || type == currencyValue;
}

DbError legacyValue(const DbValue* value, std::uint32_t fieldType, std::uint32_t codePage,
                    void** out, std::uint32_t* layout);

// A bound for a numeric field given in another value type. The legacy
// driver reads every bound in the layout of the condition's value type,
// which is the field's: a 4-byte integer handed on for an 8-byte field
// would be read past its end. An integer, number or currency value is
// converted to the field's type when that holds it exactly; anything else
// (a fraction for an integer field, text for a number) is not converted,
// and the selection stays the host's to apply.
DbError convertedLegacyValue(const DbValue* value, std::uint32_t fieldType,
                             std::uint32_t codePage, void** out, std::uint32_t* layout) {
  const std::uint32_t type = value->valueType;
  const bool exact = isIntegerType(type) || (!isIntegerType(fieldType) && isNumericType(type));
  if (!exact) return fail(DbError_GeneralFailure);
  void* converted = nullptr;
  if (convertToNewBuffer(value->data, type, 0, &converted, fieldType) != kConversionOk)
    return fail(DbError_GeneralFailure);
  DbValue same{sizeof(DbValue), kindSingle, fieldType, converted};
  const DbError result = legacyValue(&same, fieldType, codePage, out, layout);
  freeData(converted, fieldType);
  return result;
}

DbError legacyValue(const DbValue* value, std::uint32_t fieldType, std::uint32_t codePage,
                    void** out, std::uint32_t* layout) {
  *out = nullptr;
  if (value == nullptr) return fail(DbError_Success);
  if (value->kind == kindNone) return DbError_Success;
  if (value->kind != kindSingle) return fail(DbError_GeneralFailure);
  if (value->data == nullptr) return DbError_Success;
  if (isNumericType(fieldType) && value->valueType != fieldType)
    return convertedLegacyValue(value, fieldType, codePage, out, layout);
  *layout = value->valueType;
  switch (value->valueType) {
    case numberValue: {
      double number;
      std::memcpy(&number, value->data, sizeof number);
      *out = newDouble(number * 100);
      break;
    }
    case currencyValue: {
      std::int64_t count;
      std::memcpy(&count, value->data, sizeof count);
      *out = newDouble(static_cast<double>(count) * 0.0001 * 100);
      break;
    }
    case stringValue: {
      *layout = kTextLayout;
      const std::u16string text = toText(*value);
      char* narrow = nullptr;
      const DbError result = narrowCopy(text.c_str(), codePage, &narrow);
      *out = narrow;
      return result != DbError_Success ? fail(result) : DbError_Success;
    }
    case blobValue:
    case interfaceValue:
      // The slot itself: the block or object stays the request's, which
      // outlives the range list, so freeing a bound never has to know its type.
      *out = hostAlloc(sizeof(void*));
      if (*out != nullptr) std::memcpy(*out, value->data, sizeof(void*));
      break;
    default: {
      // The fixed-size types and memo text; any other type has no legacy value.
      const std::uint32_t type = value->valueType;
      const bool copied = type <= timeValue || type == memoValue ||
                          (type >= dateTimeValue && type <= int64uValue) || type == opaqueValue;
      if (!copied) return fail(DbError_GeneralFailure);
      *out = duplicateData(value->data, type);
      break;
    }
  }
  return *out != nullptr ? DbError_Success : fail(DbError_OutOfMemory);
}

// The layouts of the bounds of a condition's first pair.
struct FirstPair {
  std::uint32_t lower = notSetValue;
  std::uint32_t upper = notSetValue;
};

// The pair of a single value: both bounds the same pointer, both included.
// (The pair is byte-packed: its members are written whole, never through a
// pointer to them.)
void setSingle(PreQERangeValue& pair, void* bound) {
  pair.lower = bound;
  pair.upper = bound;
  pair.lowerIncluded = 1;
  pair.upperIncluded = 1;
}

DbError fillSingle(const DbValue* value, std::uint32_t fieldType, std::uint32_t codePage,
                   PreQERangeValue& pair, std::uint32_t* layout) {
  if (value == nullptr || value->kind != kindSingle) return fail(DbError_GeneralFailure);
  void* bound = nullptr;
  const DbError result = legacyValue(value, fieldType, codePage, &bound, layout);
  setSingle(pair, bound);
  return result;
}

DbError fillRange(const DbRange* range, std::uint32_t fieldType, std::uint32_t codePage,
                  PreQERangeValue& pair, FirstPair& layouts) {
  if (range == nullptr) {
    VLDB_RECORD_ASSERTION(kSource, "rangeValue != NULL");
    return DbError_GeneralFailure;
  }
  const bool lower = hasLowerBound(*range), upper = hasUpperBound(*range);
  if (!lower && !upper)
    VLDB_RECORD_ASSERTION(kSource, "rangeValue->hasLowerBound() || rangeValue->hasUpperBound()");
  pair.lowerIncluded = static_cast<std::int16_t>(range->startFlag);
  pair.upperIncluded = static_cast<std::int16_t>(range->endFlag);
  void* bound = nullptr;
  if (lower) {
    const DbError result = legacyValue(range->startValue, fieldType, codePage, &bound, &layouts.lower);
    pair.lower = bound;
    if (result != DbError_Success) return result;
  }
  if (!upper) return DbError_Success;
  bound = nullptr;
  const DbError result = legacyValue(range->endValue, fieldType, codePage, &bound, &layouts.upper);
  pair.upper = bound;
  return result;
}

DbError fillPattern(const DbValue* value, const char* prefix, std::uint32_t codePage,
                    PreQERangeValue& pair, std::uint32_t* layout) {
  if (value == nullptr || value->kind != kindSingle) return fail(DbError_GeneralFailure);
  const std::u16string text = toText(*value);
  char* pattern = nullptr;
  const DbError result = narrowCopy(text.c_str(), codePage, &pattern, prefix);
  if (result != DbError_Success) return fail(result);
  setSingle(pair, pattern);
  *layout = kTextLayout;
  return DbError_Success;
}

bool isPattern(std::int32_t comparison) {
  return comparison >= Comparison_Like && comparison <= Comparison_NotStartsWith;
}

bool excludes(std::int32_t comparison) {
  return comparison == Comparison_NotEqual || comparison == Comparison_NotLike ||
         comparison == Comparison_NotStartsWith || comparison == Comparison_NotUnbounded;
}

// The number of value pairs the term's operator makes of its value; 11 for
// an operator or a value it does not take.
DbError pairCount(const SelectionTerm& term, std::uint32_t* count) {
  const DbValue* value = term.value;
  const std::int32_t op = term.comparison;
  *count = 1;
  if (op == Comparison_Unbounded || op == Comparison_NotUnbounded) return DbError_Success;
  if (op < Comparison_Equal || op > Comparison_NotUnbounded || value == nullptr)
    return fail(DbError_GeneralFailure);
  if (value->kind == kindSingle) return DbError_Success;
  const bool lists = op == Comparison_Equal || op == Comparison_NotEqual || isPattern(op);
  if (value->kind == kindRange && (op == Comparison_Equal || op == Comparison_NotEqual))
    return DbError_Success;
  if (value->kind == kindMultiple && lists) {
    const auto* list = static_cast<const DbValueList*>(value->data);
    if (list == nullptr) {
      VLDB_RECORD_ASSERTION(kSource, "multipleValues != NULL");
      return DbError_GeneralFailure;
    }
    if (list->count != 0 && list->values == nullptr) return fail(DbError_GeneralFailure);
    if (list->count > kMaxLegacyCount) return fail(DbError_GeneralFailure);
    *count = list->count;
    return DbError_Success;
  }
  return fail(DbError_GeneralFailure);
}

DbError fillPairs(const SelectionTerm& term, std::uint32_t codePage, PreQERangeCondition& c,
                  FirstPair& layouts) {
  const std::int32_t op = term.comparison;
  const DbValue* value = term.value;
  PreQERangeValue* pairs = c.values;
  const auto fieldType = static_cast<std::uint32_t>(static_cast<std::uint16_t>(c.valueType));
  if (op == Comparison_Unbounded || op == Comparison_NotUnbounded) {
    setSingle(pairs[0], nullptr);
    return DbError_Success;
  }
  if (isPattern(op)) {
    const char* prefix =
        op == Comparison_Like || op == Comparison_NotLike ? kLikePrefix : kStartsWithPrefix;
    if (value->kind == kindSingle) {
      const DbError result = fillPattern(value, prefix, codePage, pairs[0], &layouts.lower);
      layouts.upper = layouts.lower;
      return result;
    }
    const auto* list = static_cast<const DbValueList*>(value->data);
    for (std::uint32_t i = 0; i < list->count; ++i) {
      std::uint32_t layout = notSetValue;
      const DbError result = fillPattern(list->values[i], prefix, codePage, pairs[i], &layout);
      if (result != DbError_Success) return result;
      if (i == 0) layouts.lower = layouts.upper = layout;
    }
    return DbError_Success;
  }
  if (op >= Comparison_LessThan && op <= Comparison_NotGreaterThan) {
    PreQERangeValue& pair = pairs[0];
    void* bound = nullptr;
    std::uint32_t layout = notSetValue;
    if (value->kind != kindSingle) return fail(DbError_GeneralFailure);
    const DbError result = legacyValue(value, fieldType, codePage, &bound, &layout);
    if (result != DbError_Success) return result;
    const std::int16_t included = op == Comparison_NotLessThan || op == Comparison_NotGreaterThan;
    if (op == Comparison_LessThan || op == Comparison_NotGreaterThan) {
      pair.upper = bound;
      pair.upperIncluded = included;
      layouts.upper = layout;
    } else {
      pair.lower = bound;
      pair.lowerIncluded = included;
      layouts.lower = layout;
    }
    return DbError_Success;
  }
  // Equal and not equal: a single value, a range or a list of either.
  if (value->kind == kindSingle) {
    const DbError result = fillSingle(value, fieldType, codePage, pairs[0], &layouts.lower);
    layouts.upper = layouts.lower;
    return result;
  }
  if (value->kind == kindRange)
    return fillRange(static_cast<const DbRange*>(value->data), fieldType, codePage, pairs[0], layouts);
  const auto* list = static_cast<const DbValueList*>(value->data);
  for (std::uint32_t i = 0; i < list->count; ++i) {
    const DbValue* entry = list->values[i];
    FirstPair entryLayouts;
    DbError result;
    if (entry != nullptr && entry->kind == kindSingle) {
      result = fillSingle(entry, fieldType, codePage, pairs[i], &entryLayouts.lower);
      entryLayouts.upper = entryLayouts.lower;
    } else if (entry != nullptr && entry->kind == kindRange) {
      result = fillRange(static_cast<const DbRange*>(entry->data), fieldType, codePage, pairs[i], entryLayouts);
    } else {
      result = fail(DbError_GeneralFailure);
    }
    if (result != DbError_Success) return result;
    if (i == 0) layouts = entryLayouts;
  }
  return DbError_Success;
}

// Whether the term can be converted: not with a field or parameter
// reference, a pattern only when the legacy driver reads ranges of values.
DbError canConvertTerm(const SelectionTerm* term, std::uint16_t canReadRangeOfValues, bool* can) {
  if (term == nullptr) return DbError_InvalidArgument;
  *can = !(isPattern(term->comparison) && canReadRangeOfValues == 0) &&
         !(term->value != nullptr &&
           (term->value->kind == kindField || term->value->kind == kindParameter));
  return DbError_Success;
}

bool hasChildren(std::int32_t kind) {
  return kind == SelectionNode_AllOf || kind == SelectionNode_AnyOf;
}

DbError canConvertNode(const SelectionNode* node, std::uint16_t cap, std::uint32_t depth,
                       bool* can) {
  if (depth > kMaxSelectionDepth) return DbError_GeneralFailure;
  if (node == nullptr) return DbError_InvalidArgument;
  *can = true;
  switch (node->nodeKind) {
    case SelectionNode_AllOf: return DbError_Success;
    case SelectionNode_AnyOf:
      if (node->nChildren != 0 && node->children == nullptr) return DbError_GeneralFailure;
      for (std::uint32_t i = 0; i < node->nChildren && *can; ++i) {
        const DbError result = canConvertNode(node->children[i], cap, depth + 1, can);
        if (result != DbError_Success) return result;
      }
      return DbError_Success;
    case SelectionNode_Term: return canConvertTerm(node->term, cap, can);
    default: return DbError_InvalidArgument;
  }
}

DbError convertTermImpl(const SelectionTerm* term, std::uint16_t cap, std::uint32_t codePage,
                        ConditionPtr* condition, TextPtr* alias, FirstPair* layouts) {
  if (term == nullptr || term->field == nullptr) return fail(DbError_GeneralFailure);
  bool can = false;
  DbError result = canConvertTerm(term, cap, &can);
  if (result != DbError_Success || !can) return result;
  std::uint32_t count = 0;
  if ((result = pairCount(*term, &count)) != DbError_Success) return result;

  const FieldInfo& field = *term->field;
  ConditionPtr made(hostAllocArray<PreQERangeCondition>(1));
  if (made == nullptr) return fail(DbError_OutOfMemory);
  char* name = nullptr;
  if ((result = narrowCopy(field.fieldName, codePage, &name)) != DbError_Success) return fail(result);
  made->fieldName = name;
  made->valueType = static_cast<std::int16_t>(field.valueType);
  made->valueSize =
      static_cast<std::int16_t>(field.valueType == stringValue ? field.valueSize / 2 : field.valueSize);
  made->include = excludes(term->comparison) ? 0 : 1;
  if (count != 0) {
    made->values = hostAllocArray<PreQERangeValue>(count);
    if (made->values == nullptr) return fail(DbError_OutOfMemory);
  }
  made->valueCount = static_cast<std::int16_t>(count);
  if ((result = fillPairs(*term, codePage, *made, *layouts)) != DbError_Success) return result;

  TextPtr aliasText;
  if (field.fieldKind != FieldKind_Expression && field.table != nullptr &&
      field.table->alias != nullptr && field.table->alias[0] != u'\0') {
    char* text = nullptr;
    if ((result = narrowCopy(field.table->alias, codePage, &text)) != DbError_Success)
      return fail(result);
    aliasText.reset(text);
  }
  *condition = std::move(made);
  *alias = std::move(aliasText);
  return DbError_Success;
}

bool isDateTimeLayout(std::uint32_t layout) {
  return layout == dateValue || layout == timeValue || layout == dateTimeValue;
}

// A new 4-byte value holding the time of day of a date-time triple.
void* timePart(const void* bound) {
  DbDateTime triple;
  std::memcpy(&triple, bound, sizeof triple);
  void* part = hostAlloc(sizeof triple.seconds);
  if (part != nullptr) std::memcpy(part, &triple.seconds, sizeof triple.seconds);
  return part;
}

// The time step: the bounds of a time condition's first pair keep only
// their time of day. 12 without pairs; 11 for a bound that is no date-time
// triple (which has no time part to take); 10 when memory runs out.
DbError reduceToTimePart(PreQERangeCondition& condition, const FirstPair& layouts) {
  if (condition.valueType != timeValue) return DbError_Success;
  if (condition.valueCount == 0 || condition.values == nullptr) return DbError_InvalidArgument;
  PreQERangeValue& pair = condition.values[0];
  if ((pair.lower != nullptr && !isDateTimeLayout(layouts.lower)) ||
      (pair.upper != nullptr && !isDateTimeLayout(layouts.upper)))
    return DbError_GeneralFailure;
  const bool shared = pair.lower == pair.upper;
  void* lower = pair.lower != nullptr ? timePart(pair.lower) : nullptr;
  void* upper = shared ? lower : (pair.upper != nullptr ? timePart(pair.upper) : nullptr);
  if ((pair.lower != nullptr && lower == nullptr) || (pair.upper != nullptr && upper == nullptr)) {
    hostFree(lower);
    if (!shared) hostFree(upper);
    return DbError_OutOfMemory;
  }
  hostFree(pair.lower);
  if (!shared) hostFree(pair.upper);
  pair.lower = lower;
  pair.upper = upper;
  return DbError_Success;
}

PreQESelectionNode* newExpressionNode(std::int16_t kind, std::int16_t count) {
  auto* node = hostAllocArray<PreQESelectionNode>(1);
  if (node == nullptr) return nullptr;
  node->nodeKind = kind;
  node->count = count;
  if (kind != OLD_DB::rangeLeafNode && count > 0) {
    node->children = hostAllocArray<PreQESelectionNode*>(static_cast<std::size_t>(count));
    if (node->children == nullptr) {
      hostFree(node);
      return nullptr;
    }
  }
  return node;
}

// One converted comparison, owned by the walk until it is handed out.
struct Collected {
  PreQERangeCondition* condition = nullptr;
  char* alias = nullptr;
};

class Walk {
 public:
  Walk(std::uint16_t cap, std::uint32_t codePage) : cap_(cap), codePage_(codePage) {}
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() {
    for (Collected& item : items) {
      freeRangeCondition(item.condition);
      hostFree(item.alias);
    }
  }

  // Walks `node`, storing its expression in `*slot` when a slot is given.
  DbError node(const SelectionNode* node, PreQESelectionNode** slot, std::uint32_t depth) {
    if (depth > kMaxSelectionDepth) return DbError_GeneralFailure;
    if (node == nullptr) return fail(DbError_GeneralFailure);
    const std::int32_t kind = node->nodeKind;
    if (kind == SelectionNode_Empty || kind == SelectionNode_Empty5) return fail(DbError_GeneralFailure);
    if (kind == SelectionNode_Term) return termNode(*node, slot);
    if (!hasChildren(kind)) return DbError_Success;
    if (node->nChildren != 0 && node->children == nullptr) return fail(DbError_GeneralFailure);

    PreQESelectionNode* made = nullptr;
    if (slot != nullptr) {
      std::uint32_t convertible = node->nChildren;
      for (std::uint32_t i = 0; i < node->nChildren; ++i) {
        bool can = false;
        const DbError result = canConvertNode(node->children[i], cap_, depth + 1, &can);
        if (result != DbError_Success) return result;
        if (!can) --convertible;
      }
      if (!exact_) return DbError_Success;
      if (kind == SelectionNode_AnyOf && convertible < node->nChildren) {
        exact_ = false;
        return DbError_Success;
      }
      if (convertible > kMaxLegacyCount) return fail(DbError_GeneralFailure);
      made = newExpressionNode(static_cast<std::int16_t>(kind), static_cast<std::int16_t>(convertible));
      if (made == nullptr) return fail(DbError_OutOfMemory);
      *slot = made;
    }
    if (!exact_) return DbError_Success;
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < node->nChildren; ++i) {
      bool can = false;
      DbError result = canConvertNode(node->children[i], cap_, depth + 1, &can);
      if (result != DbError_Success) return result;
      PreQESelectionNode** childSlot = nullptr;
      if (can && made != nullptr && next < static_cast<std::uint32_t>(made->count))
        childSlot = &made->children[next++];
      if ((result = this->node(node->children[i], childSlot, depth + 1)) != DbError_Success)
        return result;
    }
    return DbError_Success;
  }

  std::vector<Collected> items;

 private:
  DbError termNode(const SelectionNode& node, PreQESelectionNode** slot) {
    ConditionPtr condition;
    TextPtr alias;
    FirstPair layouts;
    DbError result = convertTermImpl(node.term, cap_, codePage_, &condition, &alias, &layouts);
    if (result != DbError_Success) return fail(result);
    if (condition == nullptr) return DbError_Success;
    result = reduceToTimePart(*condition, layouts);
    if (result == DbError_OutOfMemory) return fail(result);
    if (result != DbError_Success) {
      VLDB_RECORD_ASSERTION(kSource, "FALSE");  // the condition is left out
      return DbError_Success;
    }
    if (items.size() >= kMaxLegacyCount) return fail(DbError_GeneralFailure);
    const auto index = static_cast<std::int16_t>(items.size());
    items.emplace_back();
    items.back().condition = condition.release();
    items.back().alias = alias.release();
    if (slot != nullptr) {
      *slot = newExpressionNode(OLD_DB::rangeLeafNode, index);
      if (*slot == nullptr) return fail(DbError_OutOfMemory);
    }
    return DbError_Success;
  }

  std::uint16_t cap_;
  std::uint32_t codePage_;
  bool exact_ = true;
};

DbError handOut(Walk& walk, PreQERangeInfo*** ranges, std::uint32_t* count) {
  const std::size_t n = walk.items.size();
  auto** list = hostAllocArray<PreQERangeInfo*>(n);
  if (list == nullptr) return DbError_OutOfMemory;
  for (std::size_t i = 0; i < n; ++i) {
    list[i] = hostAllocArray<PreQERangeInfo>(1);
    if (list[i] == nullptr) {
      freeRangeList(list, static_cast<std::uint32_t>(i));
      return DbError_OutOfMemory;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    Collected& item = walk.items[i];
    std::memcpy(&list[i]->condition, item.condition, sizeof(PreQERangeCondition));
    list[i]->alias = item.alias;
    hostFree(item.condition);
    item = Collected{};
  }
  *ranges = list;
  *count = static_cast<std::uint32_t>(n);
  return DbError_Success;
}

}  // namespace

DbError convertSelection(const SelectionNode* root, PreQERangeInfo*** ranges,
                         std::uint32_t* count, std::uint16_t canReadRangeOfValues,
                         PreQESelectionNode** expression, std::uint32_t codePage) {
  if (expression != nullptr) *expression = nullptr;
  if (root == nullptr) return DbError_GeneralFailure;
  try {
    Walk walk(canReadRangeOfValues, codePage);
    ExpressionSlot tree;
    DbError result = walk.node(root, expression != nullptr ? &tree.root : nullptr, 1);
    if (result != DbError_Success) return result;
    if (walk.items.empty()) {
      *ranges = nullptr;
      *count = 0;
    } else if ((result = handOut(walk, ranges, count)) != DbError_Success) {
      return result;
    }
    if (expression != nullptr) std::swap(*expression, tree.root);
    return DbError_Success;
  } catch (const std::bad_alloc&) {
    return DbError_OutOfMemory;
  }
}

DbError convertTerm(const SelectionTerm* term, PreQERangeCondition** condition, char** alias,
                    std::uint16_t canReadRangeOfValues, std::uint32_t codePage) {
  *condition = nullptr;
  *alias = nullptr;
  try {
    ConditionPtr made;
    TextPtr text;
    FirstPair layouts;
    const DbError result =
        convertTermImpl(term, canReadRangeOfValues, codePage, &made, &text, &layouts);
    if (result != DbError_Success) return result;
    *condition = made.release();
    *alias = text.release();
    return DbError_Success;
  } catch (const std::bad_alloc&) {
    return DbError_OutOfMemory;
  }
}

void freeRangeCondition(PreQERangeCondition* condition) {
  if (condition == nullptr) return;
  freeConditionParts(*condition);
  hostFree(condition);
}

void freeRangeList(PreQERangeInfo** ranges, std::uint32_t count) {
  if (ranges == nullptr) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    PreQERangeInfo* info = ranges[i];
    if (info == nullptr) continue;
    hostFree(info->alias);
    freeConditionParts(info->condition);
    hostFree(info);
  }
  hostFree(ranges);
}

// Expression trees are made from selections at most kMaxSelectionDepth deep.
void freeSelectionExpression(PreQESelectionNode* node) {
  if (node == nullptr) return;
  if (node->nodeKind != OLD_DB::rangeLeafNode && node->children != nullptr) {
    for (std::int16_t i = 0; i < node->count; ++i) freeSelectionExpression(node->children[i]);
    hostFree(node->children);
  }
  hostFree(node);
}

}  // namespace vldb
