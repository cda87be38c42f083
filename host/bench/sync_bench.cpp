// Sync runs against the loopback service double, each next to the bare transfer of the same
// requests by curl alone: a run pushing 10,000 changed tasks, one pulling 10,000 remote changes,
// one pulling 10,000 remote changes of tasks the device holds, and an idle run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "common/app_handle.hpp"
#include "store/database.hpp"
#include "sync/account_store.hpp"
#include "sync/origin.hpp"
#include "sync/run.hpp"
#include "sync/sign_in.hpp"
#include "sync/status.hpp"
#include "sync_service_double.hpp"

namespace {

using namespace tessoly;

constexpr int kTasks = 10'000;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "sync_bench: %s\n", message.c_str());
  std::exit(1);
}

// The outcome of an operation under the sync run lock; the bench never contends for it, but waits
// for the outcome all the same.
template <typename Start>
Result<sync::SyncStatus> outcome_of(Start start) {
  std::promise<Result<sync::SyncStatus>> outcome;
  auto ready = outcome.get_future();
  start([&outcome](Result<sync::SyncStatus> done) { outcome.set_value(std::move(done)); });
  return ready.get();
}

Result<sync::SyncStatus> run_once(const std::shared_ptr<FolderAppHandle>& app) {
  return outcome_of([&](sync::SyncDone done) { sync::run_sync_once(app, std::move(done)); });
}

void exec(const AppHandle& app, const std::string& sql) {
  auto conn = store::open_db(app);
  if (!conn) die(conn.error());
  if (auto done = conn->exec(sql); !done) die(done.error());
}

std::uint16_t origin_port() {
  const auto origin = sync::sync_service_origin();
  if (!origin) std::abort();
  return static_cast<std::uint16_t>(std::stoi(origin->substr(origin->rfind(':') + 1)));
}

std::shared_ptr<FolderAppHandle> installation(const std::filesystem::path& folder, const std::string& device) {
  auto app = std::make_shared<FolderAppHandle>(folder);
  exec(*app, "INSERT INTO users (id, username, password_hash, created_at) VALUES ('user-1', 'one', 'x', 0);"
             "INSERT INTO app_settings (setting_key, setting_value) VALUES ('active_user_id', 'user-1'), ('sync_device_id', '" +
                 device + "')");
  const auto signed_in =
      outcome_of([&](sync::SyncDone done) { sync::sign_in_to_sync(app, {"ann", "pw"}, false, std::move(done)); });
  if (!signed_in) die(signed_in.error());
  auto conn = store::open_db(*app);
  auto account = sync::read_sync_account(*conn, "user-1");
  (*account)->bound = true;
  if (!sync::write_sync_account(*conn, "user-1", **account)) std::abort();
  return app;
}

// Every task changed at `time`, each with its outbox row, as 10,000 local edits leave them.
void change_all_tasks(const AppHandle& app, std::int64_t time) {
  const std::string t = std::to_string(time);
  exec(app, "BEGIN; UPDATE tasks SET title = 'edit " + t + "', updated_at = " + t + ", device_id = 'dev-a';"
            "INSERT INTO sync_outbox (owner_id, entity, entity_id, updated_at) SELECT owner_id, 'task', id, " + t +
                " FROM tasks WHERE true ON CONFLICT(owner_id, entity, entity_id) DO UPDATE SET updated_at = excluded.updated_at; COMMIT");
}

// The cursor back at 0; without `keep_rows` the device holds no task, with it every task in a
// version older than the service's, so each pulled change updates its row.
void reset_cursor(const AppHandle& app, bool keep_rows = false) {
  exec(app, keep_rows ? "UPDATE tasks SET updated_at = 0" : "DELETE FROM tasks");
  auto conn = store::open_db(app);
  auto account = sync::read_sync_account(*conn, "user-1");
  (*account)->cursor = 0;
  if (!sync::write_sync_account(*conn, "user-1", **account)) std::abort();
}

// Bytes this process has handed to write() so far (the database, its log and any temporary file).
double written_bytes() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return 0;
  char key[32];
  unsigned long long value = 0;
  double wchar = 0;
  while (std::fscanf(io, "%31[^:]: %llu\n", key, &value) == 2) {
    if (std::string(key) == "wchar") wchar = static_cast<double>(value);
  }
  std::fclose(io);
  return wchar;
}

struct World {
  World() {
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    service.add_user("ann", "pw");
    a = installation(root / "a", "dev-a");
    b = installation(root / "b", "dev-b");
    std::string tasks = "BEGIN;";
    for (int i = 0; i < kTasks; ++i) {
      tasks += "INSERT INTO tasks (id, owner_id, title, planned_date, priority, status, notes, reminder_offsets, created_at, "
               "updated_at) VALUES ('task-" + std::to_string(i) + "', 'user-1', 'task', '2025-03-01', 'urgent_important', "
               "'todo', 'a few words of notes', '[5,30]', 1, 1);";
    }
    exec(*a, tasks + "COMMIT");
    exec(*a, "INSERT INTO sync_outbox (owner_id, entity, entity_id, updated_at) SELECT owner_id, 'task', id, 1 FROM tasks");
    // The service starts out holding every task, so the pull run has 10,000 changes to fetch.
    if (auto run = run_once(a); !run) die(run.error());
    // As the program keeps its idle connection, so no run's close is the last one, which would
    // checkpoint the write-ahead log inside the timed run.
    for (const auto& app : {a, b}) {
      auto conn = store::open_db(*app);
      if (!conn) die(conn.error());
      idle.push_back(std::move(*conn));
    }
  }
  ~World() { std::filesystem::remove_all(root); }

  std::filesystem::path root = std::filesystem::temp_directory_path() / ("tessoly-sync-bench-" + std::to_string(getpid()));
  testing::SyncServiceDouble service{origin_port()};
  std::shared_ptr<FolderAppHandle> a, b;
  std::vector<store::Connection> idle;
  std::int64_t next_time = 100;
};

World& world() {
  static World instance;
  return instance;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// The recorded requests again, each on a new handle like the transport's, by curl alone.
void replay(const std::vector<testing::RecordedRequest>& requests, const std::string& origin) {
  for (const auto& request : requests) {
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
      if (name == "Authorization" || name == "Content-Type") headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    headers = curl_slist_append(headers, "Expect:");
    const std::string url = origin + request.target;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    if (request.method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    if (curl_easy_perform(easy) != CURLE_OK) die("bare transfer failed");
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
  }
}

// One run of each kind, with the requests it made.
std::vector<testing::RecordedRequest> recorded_run(const std::shared_ptr<FolderAppHandle>& app) {
  world().service.clear_requests();
  if (auto run = run_once(app); !run) die(run.error());
  return world().service.requests();
}

void BM_PushRun(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    change_all_tasks(*w.a, w.next_time++);
    state.ResumeTiming();
    if (auto run = run_once(w.a); !run) die(run.error());
  }
}

void BM_PullRun(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    reset_cursor(*w.b);
    state.ResumeTiming();
    if (!run_once(w.b)) state.SkipWithError("run failed");
  }
}

void BM_PullUpdateRun(benchmark::State& state) {
  auto& w = world();
  reset_cursor(*w.b);
  if (!run_once(w.b)) die("first pull failed");
  double written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_cursor(*w.b, true);
    const double before = written_bytes();
    state.ResumeTiming();
    if (!run_once(w.b)) state.SkipWithError("run failed");
    state.PauseTiming();
    written += written_bytes() - before;
    state.ResumeTiming();
  }
  state.counters["written_bytes"] = benchmark::Counter(written, benchmark::Counter::kAvgIterations);
}

void BM_IdleRun(benchmark::State& state) {
  auto& w = world();
  (void)recorded_run(w.a);
  for (auto _ : state) {
    if (!run_once(w.a)) state.SkipWithError("run failed");
  }
}

// The bare transfer of a run's requests: arg 0 the push run's, 1 the pull run's, 2 the idle run's,
// 3 the updating pull run's.
void BM_BareTransfer(benchmark::State& state) {
  auto& w = world();
  const auto origin = *sync::sync_service_origin();
  std::vector<testing::RecordedRequest> requests;
  if (state.range(0) == 0) {
    change_all_tasks(*w.a, w.next_time++);
    requests = recorded_run(w.a);
  } else if (state.range(0) == 1) {
    reset_cursor(*w.b);
    requests = recorded_run(w.b);
  } else if (state.range(0) == 3) {
    reset_cursor(*w.b);
    (void)recorded_run(w.b);
    reset_cursor(*w.b, true);
    requests = recorded_run(w.b);
  } else {
    requests = recorded_run(w.a);
  }
  std::size_t bytes = 0;
  for (const auto& request : requests) bytes += request.body.size();
  state.counters["requests"] = static_cast<double>(requests.size());
  state.counters["body_bytes"] = static_cast<double>(bytes);
  for (auto _ : state) replay(requests, origin);
}

BENCHMARK(BM_PushRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PullRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PullUpdateRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareTransfer)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
