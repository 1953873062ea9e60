#pragma once
// Group alpha and touch gating are read by the core's draw and hit-test walks; widgets reach
// them by this name too.
#include "platform/core/CanvasGroup.h"
