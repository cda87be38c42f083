// The sync service double as a program of its own, for the end-to-end tests of the real app: it
// prints its origin on one line, then serves until its standard input closes.
#include <iostream>
#include <string>

#include "sync_service_double.hpp"

int main() {
  tessoly::testing::SyncServiceDouble service;
  if (!service.running()) return 1;
  std::cout << service.origin() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
