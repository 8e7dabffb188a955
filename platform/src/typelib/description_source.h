// Where a type library's description lives. The source keeps the data
// alive for as long as the library served over it.
#pragma once

#include <memory>

#include "platform/typelib_desc.h"

namespace kd::typelib {

class DescriptionSource {
 public:
  DescriptionSource() = default;
  DescriptionSource(const DescriptionSource&) = delete;
  DescriptionSource& operator=(const DescriptionSource&) = delete;
  virtual ~DescriptionSource() = default;

  virtual const KdTypeLibDesc& Description() const = 0;
};

}  // namespace kd::typelib
