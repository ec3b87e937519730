// Building the handed-out records over the storage their owners keep.
//
// Pointers into the owned strings and vectors are taken only after those are
// complete, so nothing reallocates under them.

#include "handed_out.h"

namespace vldb::legacy_driver {

// Fills the legacy records with raw pointers into strings and arrays that the same owner object
// holds, or, for one kind of table information, that a shared holder keeps. An owner takes its
// input first, builds its pointer arrays next and sets the record's own pointers last. The record
// is a member of its owner and its address is what the caller gives back, so an owner must not be
// copied, moved or changed once built.
TableInfoRecord::TableInfoRecord(std::string name, std::string description,
                                 std::string qualifiedName, int16_t tableType,
                                 std::vector<std::string> qualifiers)
    : name_(std::move(name)),
      description_(std::move(description)),
      qualifiedName_(std::move(qualifiedName)),
      qualifiers_(std::move(qualifiers)) {
  for (std::string& qualifier : qualifiers_) qualifierPointers_.push_back(qualifier.data());
  record_.tableName = name_.data();
  // Only the description turns null when empty; an empty name or qualified name still gives a
  // pointer to a terminated text.
  record_.description = description_.empty() ? nullptr : description_.data();
  record_.qualifiedName = qualifiedName_.data();
  record_.tableType = tableType;
  record_.nQualifiers = static_cast<int32_t>(qualifierPointers_.size());
  record_.qualifiers = qualifierPointers_.empty() ? nullptr : qualifierPointers_.data();
}

// Copies no text: the record points straight into the four strings passed in, so `hold` must keep
// those very strings alive, not copies of them. The qualifier count is 1 even when the schema is
// empty.
TableInfoRecord::TableInfoRecord(std::shared_ptr<const void> hold, const std::string& name,
                                 const std::string& description,
                                 const std::string& qualifiedName, const std::string& schema,
                                 int16_t tableType)
    : hold_(std::move(hold)) {
  // The caller only reads what a record points to.
  auto text = [](const std::string& s) { return const_cast<char*>(s.data()); };
  schema_[0] = text(schema);
  record_.tableName = text(name);
  record_.description = description.empty() ? nullptr : text(description);
  record_.qualifiedName = text(qualifiedName);
  record_.tableType = tableType;
  record_.nQualifiers = 1;
  record_.qualifiers = schema_;
}

DataFileInfoRecord::DataFileInfoRecord(std::string name, int16_t tableType,
                                       std::vector<FieldDescription> fields)
    : name_(std::move(name)), fields_(std::move(fields)) {
  records_.resize(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    FieldDescription& field = fields_[i];
    PreQEFieldInfo& info = records_[i];
    info.name = field.name.data();
    info.fieldType = field.fieldType;
    info.size = field.size;
    // The key length stays 0 for a field without a size, unlike the alternate size: a size of 20
    // gives 20 in both, a size of 0 gives 0 here and 4 there.
    info.keyLength = field.size;
    // The reader takes this size for link values and lookup keys. A memo
    // has no size of its own but takes a 4-byte reference in a record.
    info.alternateSize = field.size != 0 ? field.size : kMemoReferenceSize;
    info.fieldValue = field.flags;
    info.thirdText = field.declaredType.data();
  }
  record_.tableType = tableType;
  record_.name = name_.data();
  record_.fieldCount = static_cast<int16_t>(records_.size());
  record_.fields = records_.empty() ? nullptr : records_.data();
}

// Runs after the constructor has filled keyFields_, since each entry keeps the address of one
// element. First fields 2 and 0 give two entries, pointing to the 2 and to the 0.
void IndexInfoRecord::point() {
  entries_.resize(keyFields_.size());
  for (std::size_t i = 0; i < keyFields_.size(); ++i) entries_[i].keyFields = &keyFields_[i];
  record_.indexCount = static_cast<int16_t>(entries_.size());
  record_.indexes = entries_.empty() ? nullptr : entries_.data();
}

LinkPathRecord::LinkPathRecord(std::vector<LinkDescription> narrowLinks)
    : links_(std::move(narrowLinks)) {
  firstFields_.resize(links_.size());
  secondFields_.resize(links_.size());
  records_.resize(links_.size());
  for (std::size_t i = 0; i < links_.size(); ++i) {
    LinkDescription& link = links_[i];
    for (std::string& name : link.firstFields) firstFields_[i].push_back(name.data());
    for (std::string& name : link.secondFields) secondFields_[i].push_back(name.data());
    PreQETableLink& out = records_[i];
    out.firstTable = link.firstTable.data();
    out.secondTable = link.secondTable.data();
    out.firstFields = firstFields_[i].empty() ? nullptr : firstFields_[i].data();
    out.secondFields = secondFields_[i].empty() ? nullptr : secondFields_[i].data();
    // One count serves both arrays, so a link's second fields must be as many as its first.
    out.fieldCount = static_cast<int16_t>(link.firstFields.size());
  }
  record_.links = records_.empty() ? nullptr : records_.data();
  record_.linkCount = static_cast<int16_t>(records_.size());
}

FunctionInfoRecord::FunctionInfoRecord(std::vector<ServerFunction> functions)
    : functions_(std::move(functions)) {
  // Sized before the loop because groups_ keeps addresses of these elements; appending inside it
  // could move them.
  records_.resize(functions_.size());
  arguments_.resize(functions_.size());
  argumentPointers_.resize(functions_.size());
  for (std::size_t i = 0; i < functions_.size(); ++i) {
    ServerFunction& function = functions_[i];
    for (int16_t type : function.argumentTypes) {
      arguments_[i].push_back(PreQEFunctionArgument{0, type});
    }
    // A separate pass, as the appends above may still move the arguments.
    for (PreQEFunctionArgument& argument : arguments_[i]) argumentPointers_[i].push_back(&argument);
    PreQEServerFunction& record = records_[i];
    record.name = function.name.data();
    record.resultType = function.resultType;
    record.argumentCount = static_cast<int16_t>(arguments_[i].size());
    record.arguments = argumentPointers_[i].empty() ? nullptr : argumentPointers_[i].data();
    // The group is used as an index unchecked and must be 0 to 5. Functions of groups 3, 1 and 3
    // leave records 0 and 2 in groups_[3], so the string group counts 2.
    groups_[function.group].push_back(&record);
  }
  // This order must match the numbering of ServerFunction::group.
  PreQEFunctionGroup* groups[6] = {&record_.conversion, &record_.numeric, &record_.system,
                                   &record_.string, &record_.dateTime, &record_.aggregate};
  for (int g = 0; g < 6; ++g) {
    groups[g]->count = static_cast<int16_t>(groups_[g].size());
    groups[g]->functions = groups_[g].empty() ? nullptr : groups_[g].data();
  }
}

}  // namespace vldb::legacy_driver
