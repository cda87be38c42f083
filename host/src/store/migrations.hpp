#pragma once
// Brings any database file up to the current schema, one committed step at a time.
#include "common/result.hpp"
#include "store/sqlite.hpp"

namespace tessoly::store {

// Applies the connection settings, refuses a newer file, and runs the missing steps up to 15.
Status migrate_schema(Connection& conn);

// Fails with the "newer version" message when the file's version is 16 or more; changes nothing.
Status refuse_newer_schema(Connection& conn);

// Runs steps up to and including `target` (tests build older fixtures with it).
Status migrate_schema_to(Connection& conn, int target);

inline constexpr const char* kNewerSchemaMessage = "本地数据版本高于当前客户端，请升级应用后再打开";
inline constexpr const char* kForeignKeyCheckMessage = "事项数据迁移后外键校验失败";

}  // namespace tessoly::store
