// The memory a pull page holds once read, per byte of its body, for bodies of one shape and size
// each: 1,000 tasks as the export writes them, photos, and the two shapes that cost the most per
// byte (empty arrays, one-character members), each just within the page's value limit and far past
// it (refused, holding nothing; the parse stops at the limit, so it never built more than that).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "sync/pull_page_reader.hpp"

namespace {

using namespace tessoly;

std::string body_of(int shape, std::size_t body_bytes) {
  const std::string head = R"({"entity":"task","id":"0b4c2f4e-8f55-4d2a-9c1e-6f1f3c2a9b10","updatedAt":1,"deviceId":"d","data":)";
  std::string body = R"({"changes":[)";
  switch (shape) {
    case 0:  // tasks as the export writes them
      while (body.size() < body_bytes) {
        body += head + R"({"categoryId":null,"completedAt":null,"createdAt":10,"failureReason":null,"notes":"",)"
                       R"("occurrenceOverrides":"{}","parentTaskId":null,"plannedDate":"2026-03-02","plannedEndTime":null,)"
                       R"("plannedTime":null,"priority":"not_urgent_not_important","progress":0,"reminderOffsets":[5,10],)"
                       R"("repeatRule":"{\"kind\":\"none\"}","scheduleKind":"all_day","sortOrder":0,"status":"todo","title":"Write"}},)";
      }
      break;
    case 1:  // anniversaries with photos
      while (body.size() < body_bytes) body += head + R"({"photos":[")" + std::string(409'600, 'A') + R"("]}},)";
      break;
    case 2:  // empty arrays
      body += head + "[";
      while (body.size() < body_bytes) body += "[],";
      body += "[]]},";
      break;
    default:  // one-character members
      body += head + "{";
      for (std::size_t i = 0; body.size() < body_bytes; ++i) body += '"' + std::to_string(i) + R"(":0,)";
      body += R"("z":0}},)";
      break;
  }
  body.back() = ']';
  return body + R"(,"nextCursor":1,"hasMore":false})";
}

void BM_PullPageMemory(benchmark::State& state) {
  const std::string body = body_of(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) << 10);
  double held = 0;
  bool read = false;
  for (auto _ : state) {
    const auto before = mallinfo2().uordblks;
    auto page = sync::read_pull_page_text(body);
    held = static_cast<double>(mallinfo2().uordblks - before);
    read = page.has_value();
    benchmark::DoNotOptimize(page);
  }
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
  state.counters["held_per_body_byte"] = held / static_cast<double>(body.size());
  state.counters["read"] = read ? 1 : 0;
}

// {shape, body KiB}
BENCHMARK(BM_PullPageMemory)
    ->Args({0, 620})
    ->Args({1, 64 << 10})
    ->Args({2, 2'900})
    ->Args({2, 64 << 10})
    ->Args({3, 4'000})
    ->Args({3, 64 << 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
