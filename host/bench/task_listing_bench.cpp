// Listing and saving tasks through the command dispatcher over 10,000 tasks in 20 categories,
// against the bare SQL read of the same rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "commands/dispatch.hpp"
#include "commands/reply_writers.hpp"
#include "common/app_handle.hpp"
#include "store/database.hpp"
#include "store/idle_connection.hpp"
#include "store/task_save.hpp"
#include "store/tasks.hpp"

namespace tessoly::bench {
namespace {

constexpr int kTasks = 10'000;
// Tasks take category i % kCategories, so the ids run from cat-0 to cat-19. BM_SaveUserTask names
// cat-3, so at least 4 categories are needed.
constexpr int kCategories = 20;
// Pasted between quotes into the SQL of the fill, so it must hold no quote character. It is also
// stored as active_user_id, since the commands below are called without a user id.
constexpr const char* kOwner = "bench-user";

void check(const Status& status) {
  if (!status) throw std::runtime_error(status.error());
}

// One database for the whole run, filled once: dated and undated tasks, some finished, some
// repeating, some with reminders and notes, all dated from today on so the roll moves none.
class BenchDatabase {
 public:
  explicit BenchDatabase(int tasks) {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/tessoly-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    app_ = std::make_shared<FolderAppHandle>(folder_ / "data");
    auto conn = store::open_db(*app_);
    if (!conn) throw std::runtime_error(conn.error());
    // One transaction spans the whole fill up to the COMMIT; without it SQLite would commit each
    // statement on its own, which is far slower.
    check(conn->exec("BEGIN"));
    check(conn->exec(std::string("INSERT INTO users (id, username, password_hash, created_at) VALUES ('") + kOwner +
                     "', 'bench', 'x', 0); INSERT INTO app_settings VALUES ('active_user_id', '" + kOwner + "')"));
    for (int c = 0; c < kCategories; ++c) {
      check(conn->exec("INSERT INTO categories (id, owner_id, name, color, icon, sort_order, created_at, updated_at) "
                       "VALUES ('cat-" + std::to_string(c) + "', '" + kOwner + "', 'Category " + std::to_string(c) +
                       "', '#336699', 'tags', " + std::to_string(c) + ", 1, 1)"));
    }
    for (int i = 0; i < tasks; ++i) {
      // ?9 serves both created_at and updated_at, so 14 bindings fill 15 columns.
      auto stmt = conn->prepare(
          "INSERT INTO tasks (id, owner_id, title, category_id, planned_date, planned_time, status, notes, "
          "created_at, updated_at, schedule_kind, repeat_rule, reminder_offsets, completed_at, progress) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?10, ?11, ?12, ?13, ?14)");
      // Task 42, for example: 42 % 5 is 2, so it is dated; 42 % 3 is 0, so it is timed; 42 % 7 is
      // 0, so it is done. It gets 2099-07-15, 18:42, reminders [5,15] and progress 100. Of 10,000
      // tasks, 2,000 have no date, 2,667 have a time and 1,429 are done.
      const bool dated = i % 5 != 0;
      const bool timed = dated && i % 3 == 0;
      const bool done = i % 7 == 0;
      stmt->bind(1, "task-" + std::to_string(i)).bind(2, kOwner);
      stmt->bind(3, "周报 Weekly report number " + std::to_string(i));
      stmt->bind(4, "cat-" + std::to_string(i % kCategories));
      if (dated) {
        // Days stop at 28, so the date exists in every month, February included.
        stmt->bind(5, "2099-" + two_digits(1 + i % 12) + "-" + two_digits(1 + i % 28));
      } else {
        stmt->bind(5, std::nullopt);
      }
      if (timed) {
        stmt->bind(6, two_digits(i % 24) + ":" + two_digits(i % 60));
      } else {
        stmt->bind(6, std::nullopt);
      }
      stmt->bind(7, done ? "done" : "todo");
      stmt->bind(8, i % 2 == 0 ? "Notes with a line\nand 中文 text" : "");
      stmt->bind(9, std::int64_t{1'700'000'000'000} + i);
      stmt->bind(10, timed ? "point" : "all_day");
      stmt->bind(11, i % 10 == 0 ? R"({"kind":"weekly","interval":1,"weekdays":[1,3]})" : R"({"kind":"none"})");
      stmt->bind(12, timed && i % 2 == 0 ? "[5,15]" : "[]");
      if (done) {
        // The base is 100,000 above that of created_at, so a finished task is completed later than
        // it was created, whatever i is.
        stmt->bind(13, std::int64_t{1'700'000'100'000} + i);
      } else {
        stmt->bind(13, std::nullopt);
      }
      stmt->bind(14, done ? 100 : 0);
      if (auto ran = stmt->run(); !ran) throw std::runtime_error(ran.error());
    }
    check(conn->exec("COMMIT"));
  }
  ~BenchDatabase() {
    // With an error_code, remove_all reports a failed removal there instead of throwing a
    // filesystem error out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const AppHandlePtr& app() const { return app_; }

 private:
  // Pads to the fixed width of dates and times: 7 becomes "07", 42 stays as it is. The fill passes
  // 0 to 59.
  static std::string two_digits(int n) {
    std::string text = std::to_string(n);
    if (text.size() < 2) text.insert(text.begin(), '0');
    return text;
  }

  std::filesystem::path folder_;
  AppHandlePtr app_;
};

// One database per size, filled on first use.
BenchDatabase& database(int tasks = kTasks) {
  // Being static, the databases last until the process exits normally, when their folders are
  // removed. Rows rewritten by the save benchmarks therefore stay changed for the benchmarks that
  // run later.
  static std::map<int, std::unique_ptr<BenchDatabase>> databases;
  auto& db = databases[tasks];
  if (!db) db = std::make_unique<BenchDatabase>(tasks);
  return *db;
}

commands::Reply call(const char* name, Json args, int tasks = kTasks) {
  // Starts as a failure, so a command that has not answered when dispatch_command returns ends in
  // the throw below. The callback writes to this local by reference, so it must not run after call
  // has returned.
  commands::Reply reply{false, ""};
  commands::CommandCall command{name, std::move(args), database(tasks).app(),
                                [&reply](commands::Reply r) { reply = std::move(r); }};
  commands::dispatch_command(std::move(command));
  if (!reply.ok) throw std::runtime_error(reply.json);
  return reply;
}

// range(0): the number of tasks in the database (10,000 when not given).
void BM_ListUserTasks(benchmark::State& state, Json query) {
  const int tasks = state.range(0) > 0 ? static_cast<int>(state.range(0)) : kTasks;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto reply = call("list_user_tasks", Json{{"query", query}}, tasks);
    bytes = reply.json.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_ListUserTasks, all, Json{{"includeCompleted", true}})
    ->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
// Apart from case and outer spaces, the search text occurs in the titles numbered 12, 120 to 129
// and 1200 to 1299, which is 111 of the 10,000.
BENCHMARK_CAPTURE(BM_ListUserTasks, search, Json{{"includeCompleted", false}, {"search", " REPORT NUMBER 12 "}})
    ->Arg(10'000)->Unit(benchmark::kMillisecond);

// The reference: the same statement on an open connection, every column of every row touched.
void BM_BareSqlRead(benchmark::State& state) {
  auto conn = store::open_db(*database(static_cast<int>(state.range(0))).app());
  if (!conn) throw std::runtime_error(conn.error());
  const std::string& sql = store::kLoadUserTasksSql;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn->raw(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(conn->raw()));
  }
  for (auto _ : state) {
    // SQLITE_STATIC makes SQLite keep the pointer without a copy, which holds because kOwner is a
    // string literal.
    sqlite3_bind_text(stmt, 1, kOwner, -1, SQLITE_STATIC);
    std::size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int column = 0; column < store::task_query::column_count; ++column) {
        // The type is checked first because sqlite3_column_bytes would convert a number to text,
        // work that the bare read should not include.
        if (sqlite3_column_type(stmt, column) == SQLITE_TEXT) bytes += sqlite3_column_bytes(stmt, column);
      }
    }
    // A statement that has been stepped must be reset before it can be bound again in the next
    // iteration.
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(stmt);
}
BENCHMARK(BM_BareSqlRead)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// With range(0) = 1 the program's idle connection stays open, as in the running program, so
// closing the command's connection is not the last close and does not checkpoint the
// write-ahead log into the database file.
void BM_SaveUserTask(benchmark::State& state) {
  if (state.range(0) == 1) check(store::keep_idle_connection(*database().app()));
  int round = 0;
  for (auto _ : state) {
    // The id is one the fill created, so each round saves over the same row and the table does not
    // grow; the counter gives each round of a run a new title.
    Json input = {{"id", "task-42"},
                  {"title", "Weekly report, take " + std::to_string(++round)},
                  {"categoryId", "cat-3"},
                  {"plannedDate", "2099-05-06"},
                  {"plannedTime", "09:30"},
                  {"scheduleKind", "point"},
                  {"reminderOffsets", {5, 15}},
                  {"notes", "Revised"}};
    auto reply = call("save_user_task", Json{{"input", std::move(input)}});
    benchmark::DoNotOptimize(reply);
  }
  // Dropped so that the benchmarks after this one, BM_OpenDb first, do not run with the idle
  // connection still held.
  store::drop_idle_connection();
}
BENCHMARK(BM_SaveUserTask)->Arg(0)->Arg(1)->ArgName("idle_connection")->Unit(benchmark::kMicrosecond);

// The parts of the two commands, to see where their time goes.
void BM_OpenDb(benchmark::State& state) {
  // The connection goes out of scope within each iteration, so closing it is timed along with
  // opening it.
  for (auto _ : state) {
    auto conn = store::open_db(*database().app());
    benchmark::DoNotOptimize(conn);
  }
}
BENCHMARK(BM_OpenDb)->Unit(benchmark::kMicrosecond);


// Opening the connection stays outside the loop; freeing the loaded tasks falls inside it.
void BM_LoadUserTasks(benchmark::State& state) {
  auto conn = store::open_db(*database().app());
  for (auto _ : state) {
    auto tasks = store::load_user_tasks(*conn, kOwner);
    benchmark::DoNotOptimize(tasks);
  }
}
BENCHMARK(BM_LoadUserTasks)->Unit(benchmark::kMillisecond);

void BM_WriteTaskList(benchmark::State& state) {
  auto conn = store::open_db(*database().app());
  // Loaded once before the loop, so only turning the records into reply text is timed.
  auto tasks = store::load_user_tasks(*conn, kOwner);
  for (auto _ : state) {
    auto text = commands::write_list(*tasks, &commands::write_task_item);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteTaskList)->Unit(benchmark::kMillisecond);

// Saves without the dispatcher on one connection held open throughout, so neither argument reading
// nor opening is timed. The input sets fewer fields than BM_SaveUserTask does, so the two figures
// differ by more than the dispatch.
void BM_StoreSaveTask(benchmark::State& state) {
  auto conn = store::open_db(*database().app());
  int round = 0;
  for (auto _ : state) {
    store::TaskInput in;
    in.id = "task-43";
    in.title = "Weekly report, take " + std::to_string(++round);
    in.notes = "";
    auto saved = store::save_task(*conn, kOwner, in);
    if (!saved) throw std::runtime_error(saved.error());
  }
}
BENCHMARK(BM_StoreSaveTask)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessoly::bench

// Expands to main, which must be in the global namespace, hence its place after the closing
// braces.
BENCHMARK_MAIN();
