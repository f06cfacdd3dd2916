// The framework's key codes (`nHot` of a command) are the user interface's.
#pragma once

#include "ui/keys.h"

namespace fondaco::archive {
namespace keys = ui::keys;
}
