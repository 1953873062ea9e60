/*
 * Defines the shared pointer to the latest CurrencyManager, which starts out null.
 */
#include "economy/CurrencyManager.h"

namespace economy {
CurrencyManager* CurrencyManager::instance = nullptr;
}
