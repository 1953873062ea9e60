#include "shell/BlockCanvas.h"

namespace shell {
BlockCanvas* BlockCanvas::instance = nullptr;
}
