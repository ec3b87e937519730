// Building the handed-out records over the storage their owners keep.
//
// Pointers into the owned strings and vectors are taken only after those are
// complete, so nothing reallocates under them.

#include "handed_out_records.h"

namespace vldb::sqlite {

TableInfoRecord::TableInfoRecord(std::string name, std::string description,
                                 std::string qualifiedName, int16_t tableType,
                                 std::vector<std::string> qualifiers)
    : name_(std::move(name)),
      description_(std::move(description)),
      qualifiedName_(std::move(qualifiedName)),
      qualifiers_(std::move(qualifiers)) {
  for (std::string& qualifier : qualifiers_) qualifierPointers_.push_back(qualifier.data());
  record_.tableName = name_.data();
  // SQLite keeps no comments on tables; the description is the statement
  // that made the object, which is what SQLite itself says about it.
  record_.description = description_.empty() ? nullptr : description_.data();
  record_.qualifiedName = qualifiedName_.data();
  record_.tableType = tableType;
  record_.nQualifiers = static_cast<int32_t>(qualifierPointers_.size());
  record_.qualifiers = qualifierPointers_.empty() ? nullptr : qualifierPointers_.data();
}

TableInfoRecord::TableInfoRecord(std::shared_ptr<const CatalogObject> object, int16_t tableType)
    : object_(std::move(object)) {
  // The caller only reads what a record points to.
  auto text = [](const std::string& s) { return const_cast<char*>(s.data()); };
  schema_[0] = text(object_->schema);
  record_.tableName = text(object_->name);
  record_.description = object_->sql.empty() ? nullptr : text(object_->sql);
  record_.qualifiedName = text(object_->qualifiedName());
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
    info.fieldType = static_cast<int16_t>(field.type.type);
    info.size = field.type.size;
    info.keyLength = field.type.size;
    // The reader takes this size for link values and lookup keys. A memo
    // has no size of its own but takes a 4-byte reference in a record.
    info.alternateSize = field.type.size != 0 ? field.type.size : kMemoReferenceSize;
    info.fieldValue = field.flags;
    info.thirdText = field.declaredType.data();
  }
  record_.tableType = tableType;
  record_.name = name_.data();
  record_.fieldCount = static_cast<int16_t>(records_.size());
  record_.fields = records_.empty() ? nullptr : records_.data();
}

IndexInfoRecord::IndexInfoRecord(const std::vector<CatalogIndex>& indexes) {
  for (const CatalogIndex& index : indexes) {
    keyFields_.push_back(static_cast<int16_t>(index.firstField));
  }
  entries_.resize(indexes.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    entries_[i].keyFields = &keyFields_[i];
  }
  record_.indexCount = static_cast<int16_t>(entries_.size());
  record_.indexes = entries_.empty() ? nullptr : entries_.data();
}

}  // namespace vldb::sqlite
