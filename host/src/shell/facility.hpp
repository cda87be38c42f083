#pragma once
// A shell facility answers the page's "plugin:<facility>|<operation>" commands.
#include <functional>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace tessoly::shell {

// Called exactly once, from any thread: a value, or the message the page's call rejects with.
using FacilityReply = std::function<void(Result<Json>)>;

class Facility {
 public:
  virtual ~Facility() = default;
  // False, without replying, when the facility has no such operation.
  virtual bool call(std::string_view operation, const Json& args, FacilityReply reply) = 0;
};

}  // namespace tessoly::shell
