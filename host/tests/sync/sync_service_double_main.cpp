// The sync service double as a program of its own, for the end-to-end tests of the real app: it
// prints its origin on one line, then serves until its standard input closes. A line
// "change USERNAME JSON" there takes the change into that account's feed, as if a device had
// pushed it, and answers "ok" or "refused" on a line.
#include <iostream>
#include <string>

#include "sync_service_double.hpp"

int main() {
  tessoly::testing::SyncServiceDouble service;
  if (!service.running()) return 1;
  std::cout << service.origin() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.starts_with("change ")) continue;
    const auto space = line.find(' ', 7);
    const auto user = space == std::string::npos ? std::nullopt : service.user_id_of(line.substr(7, space - 7));
    const auto change = user ? tessoly::parse_json(line.substr(space + 1)) : std::nullopt;
    if (!change || !change->is_object()) {
      std::cout << "refused" << std::endl;
      continue;
    }
    service.add_change(*user, *change);
    std::cout << "ok" << std::endl;
  }
  return 0;
}
