// The driver's outcomes are the program's Status and Result (src/base/status.h), named here as the driver's
// own code has always named them.
#pragma once

#include "base/status.h"

namespace fondaco::xbase {
using fondaco::Result;
using fondaco::Status;
}  // namespace fondaco::xbase
