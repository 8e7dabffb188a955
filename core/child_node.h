// CChildNode: the base of every node that lives under the driver. It adds
// nothing to CNode; it marks the place in the class chain where child kinds
// other than repeated capabilities would go.
#pragma once

#include "core/node.h"

namespace kd {

class CChildNode : public CNode {
 protected:
  CChildNode() = default;
};

}  // namespace kd
