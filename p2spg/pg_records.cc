// Building the handed-out records over the storage their owners keep.
//
// Pointers into the owned strings and vectors are taken only after those are
// complete, so nothing reallocates under them.

#include "pg_records.h"

namespace vldb::pg {

TableInfoRecord::TableInfoRecord(std::string name, std::string description,
                                 std::string qualifiedName, int16_t tableType,
                                 std::string qualifier)
    : name_(std::move(name)),
      description_(std::move(description)),
      qualifiedName_(std::move(qualifiedName)),
      qualifier_(std::move(qualifier)) {
  qualifiers_[0] = qualifier_.data();
  record_.tableName = name_.data();
  // The table's comment, when it has one.
  record_.description = description_.empty() ? nullptr : description_.data();
  record_.qualifiedName = qualifiedName_.data();
  record_.tableType = tableType;
  record_.nQualifiers = 1;
  record_.qualifiers = qualifiers_;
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
    // has no size of its own but takes a 4-byte memo reference in a record.
    info.alternateSize = field.type.size != 0 ? field.type.size : 4;
    info.fieldValue = field.flags;
    info.thirdText = field.declaredType.data();
  }
  record_.tableType = tableType;
  record_.name = name_.data();
  record_.fieldCount = static_cast<int16_t>(records_.size());
  record_.fields = records_.empty() ? nullptr : records_.data();
}

IndexInfoRecord::IndexInfoRecord(const std::vector<Index>& indexes) {
  for (const Index& index : indexes) keyFields_.push_back(static_cast<int16_t>(index.firstField));
  entries_.resize(indexes.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) entries_[i].keyFields = &keyFields_[i];
  record_.indexCount = static_cast<int16_t>(entries_.size());
  record_.indexes = entries_.empty() ? nullptr : entries_.data();
}

LinkPathRecord::LinkPathRecord(std::vector<ForeignKey> keys) : keys_(std::move(keys)) {
  auto pointers = [](std::vector<std::string>& names) {
    std::vector<char*> out;
    for (std::string& name : names) out.push_back(name.data());
    return out;
  };
  for (ForeignKey& key : keys_) {
    firstFields_.push_back(pointers(key.fields));
    secondFields_.push_back(pointers(key.referencedFields));
  }
  links_.resize(keys_.size());
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    PreQETableLink& link = links_[i];
    link.firstTable = keys_[i].table.data();
    link.secondTable = keys_[i].referenced.data();
    link.firstFields = firstFields_[i].data();
    link.secondFields = secondFields_[i].data();
    link.fieldCount = static_cast<int16_t>(firstFields_[i].size());
  }
  record_.linkCount = static_cast<int16_t>(links_.size());
  record_.links = links_.empty() ? nullptr : links_.data();
}

ExtParamRecord::ExtParamRecord(std::uint32_t procedure,
                               std::vector<ParameterDescription> parameters)
    : procedure_(procedure), descriptions_(std::move(parameters)) {
  params_.resize(descriptions_.size());
  for (std::size_t i = 0; i < descriptions_.size(); ++i) {
    ParameterDescription& description = descriptions_[i];
    PreQEExtParam& param = params_[i];
    param.size = sizeof(PreQEExtParam);
    param.attributes[0] = description.direction;
    param.attributes[8] = description.hasDefault ? 1 : 0;
    param.sqlType = description.sqlType;
    param.name = description.name.data();
    param.precision = description.precision;
    param.scale = description.scale;
    param.secondText = description.secondText.data();
  }
  for (PreQEExtParam& param : params_) pointers_.push_back(&param);
  record_.params = pointers_.empty() ? nullptr : pointers_.data();
  record_.m_Size = static_cast<int16_t>(pointers_.size());
}

}  // namespace vldb::pg
