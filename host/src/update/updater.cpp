#include "update/updater.hpp"

namespace tessoly::update {

Result<std::optional<Release>> check_for_update(const UpdateSettings&, Timeout) { return fail("自动更新暂不可用"); }

Status download_and_install(const UpdateSettings&, const Release&, const ProgressFn&, Timeout) {
  return fail("自动更新暂不可用");
}

}  // namespace tessoly::update
