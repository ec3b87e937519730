// Building the extended parameter record over the storage it keeps.
//
// Pointers into the owned strings and vectors are taken only after those are
// complete, so nothing reallocates under them.

#include "pg_records.h"

namespace vldb::pg {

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
