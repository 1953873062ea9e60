#include "economy/CurrencyManager.h"

namespace economy {
}
