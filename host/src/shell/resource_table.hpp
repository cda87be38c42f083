/*
 * Maps ids counted up from 1 to shared objects, with one mutex guarding both the counter and the
 * map.
 */
#pragma once
// Host objects the page refers to by id (an update found by a check); released by "plugin:resources|close".
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace tessoly::shell {

// The virtual destructor also makes the type polymorphic, which the dynamic cast in get requires.
struct Resource {
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    const auto rid = next_++;
    resources_.emplace(rid, std::move(resource));
    return rid;
  }

  // Null means an unknown id or an object of another type. The returned pointer keeps the object
  // alive even if its id is closed meanwhile.
  template <typename T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    const auto found = resources_.find(rid);
    return found == resources_.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
  }

  bool close(std::uint32_t rid) {
    std::lock_guard lock(mutex_);
    return resources_.erase(rid) > 0;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    resources_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Resource>> resources_;
};

}  // namespace tessoly::shell
