#pragma once
// The engine's input routing lives in the core (the engine feeds it every frame); widgets reach
// it by this name too.
#include "platform/core/Input.h"
