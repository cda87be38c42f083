#pragma once
// The fifteen schema steps. Each runs inside the transaction the runner opened; none commits.
#include "common/result.hpp"
#include "store/sqlite.hpp"

namespace tessoly::store {

Status migrate_to_v1(Connection& conn);
Status migrate_to_v2(Connection& conn);
Status migrate_to_v3(Connection& conn);
Status migrate_to_v4(Connection& conn);
Status migrate_to_v5(Connection& conn);
Status migrate_to_v6(Connection& conn);
Status migrate_to_v7(Connection& conn);
Status migrate_to_v8(Connection& conn);
Status migrate_to_v9(Connection& conn);
Status migrate_to_v10(Connection& conn);
Status migrate_to_v11(Connection& conn);
Status migrate_to_v12(Connection& conn);
Status migrate_to_v13(Connection& conn);
Status migrate_to_v14(Connection& conn);
Status migrate_to_v15(Connection& conn);

}  // namespace tessoly::store
