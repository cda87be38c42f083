#include "store/migrations.hpp"

#include <array>
#include <cassert>
#include <string>

#include "store/database.hpp"
#include "store/migration_steps.hpp"

namespace tessoly::store {
namespace {

using StepFn = Status (*)(Connection&);

constexpr std::array<StepFn, kSchemaVersion> kSteps = {
    migrate_to_v1,  migrate_to_v2,  migrate_to_v3,  migrate_to_v4,  migrate_to_v5,
    migrate_to_v6,  migrate_to_v7,  migrate_to_v8,  migrate_to_v9,  migrate_to_v10,
    migrate_to_v11, migrate_to_v12, migrate_to_v13, migrate_to_v14, migrate_to_v15,
};

// Takes the write lock first and re-reads the version inside the transaction, so that two
// connections migrating one file at once never run the same step twice.
Status run_step_in_transaction(Connection& conn, int step) {
  auto tx = TRY(Transaction::begin(conn, Transaction::Kind::Immediate));
  if (TRY(read_user_version(conn)) >= step) return {};
  assert(step >= 1 && step <= kSchemaVersion && "steps run from the stored version up to the current one");
  TRY_VOID(kSteps[static_cast<std::size_t>(step - 1)](conn));
  TRY_VOID(conn.exec("PRAGMA user_version = " + std::to_string(step) + ";"));
  return tx.commit();
}

// Step 15 rebuilds `categories`, which tasks refer to: with foreign keys on, dropping the old table
// would first delete its rows and clear every task's category. Off only around that step (the
// pragma is a no-op inside a transaction, so it is checked).
Status run_step(Connection& conn, int step) {
  if (step != 15) return run_step_in_transaction(conn, step);
  TRY_VOID(conn.exec("PRAGMA foreign_keys = OFF;"));
  const auto foreign_keys = query_int64(conn, "PRAGMA foreign_keys");
  Status status = !foreign_keys    ? Status(fail(foreign_keys.error()))
                  : *foreign_keys != 0 ? Status(fail(kForeignKeyCheckMessage))
                                       : run_step_in_transaction(conn, step);
  auto restored = conn.exec("PRAGMA foreign_keys = ON;");
  if (!status) return status;
  return restored;
}

}  // namespace

Status refuse_newer_schema(Connection& conn) {
  TRY_VOID(set_busy_timeout(conn));
  if (TRY(read_user_version(conn)) > kSchemaVersion) return fail(kNewerSchemaMessage);
  return {};
}

Status migrate_schema_to(Connection& conn, int target) {
  TRY_VOID(refuse_newer_schema(conn));
  TRY_VOID(apply_connection_pragmas(conn));
  const std::int64_t version = TRY(read_user_version(conn));
  if (version > kSchemaVersion) return fail(kNewerSchemaMessage);
  // A negative version counts as 0. With target 14, a file at version 12 runs steps 13 and 14; one
  // already at 14 runs none.
  for (std::int64_t step = std::max<std::int64_t>(version, 0) + 1; step <= target; ++step) {
    TRY_VOID(run_step(conn, static_cast<int>(step)));
  }
  return {};
}

Status migrate_schema(Connection& conn) { return migrate_schema_to(conn, static_cast<int>(kSchemaVersion)); }

}  // namespace tessoly::store
