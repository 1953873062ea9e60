#pragma once
// The back end's JSON records as the web client reads them: the records and their reader are the
// ones the server writes its answers from (shared/records), named here as the client names them.
#include "shared/records/RecordJson.h"
#include "shared/records/Records.h"

namespace backend {

using namespace korvish::records;

}  // namespace backend
