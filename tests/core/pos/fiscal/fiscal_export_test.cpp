/*
 * Checks how pending rows of `fiscal_events` become lines in per-day JSONL files, and what becomes
 * of a row when that can't happen. A test inserts rows and settings through the held database
 * guard, gives the guard up for the export, then takes it back to compare the summary, the row
 * statuses and the files under a temporary directory. The clock is set by the test, so export
 * times and fallback dates are exact. The later cases cover a day closed more than once, unusable
 * paths, and a database update that fails after the file has been written.
 */
#include "pos/fiscal/fiscal_export.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "pos/fiscal/fiscal_events.hpp"
#include "pos/store/meta.hpp"
#include "support/db_shape.hpp"
#include "support/log_capture.hpp"
#include "support/report_rows.hpp"
#include "support/scoped_tz.hpp"
#include "support/staff_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"
#include "util/file.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

namespace fs = std::filesystem;
using testing::add_business;
using testing::count;

// Folds both outcomes into one string, so a single comparison covers the counts and the error
// text: "2,0,0" means two exported, none skipped, none failed.
std::string summary_text(const Result<FiscalExportSummary>& r) {
  if (!r) return r.error().chain();
  return fmt::format("{},{},{}", r->exported, r->skipped, r->failed);
}

// Holds the store's lock through `db` for the length of a test, except inside `unlocked`. Members
// are destroyed in reverse order, so the guard goes before the store it came from, and the store
// before its directory.
class FiscalExportTest : public ::testing::Test {
 protected:
  // Names no `export_status`, so the row starts out with the table's own default, which the tests
  // see as "pending".
  std::int64_t event(std::int64_t business = 1, std::string_view created_at = "2026-03-05T22:30:00+00:00",
                     std::string_view payload = R"({"kind":"sale","total":12.5})") {
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(
        db->run("INSERT INTO fiscal_events(kind, payload_json, created_at, business_id) VALUES('sale', ?1, ?2, ?3)",
                payload, created_at, business));
    // Must be read before the connection inserts anything else.
    return db->last_insert_rowid();
  }
  // A fatal failure in here leaves only this helper; the calling test runs on.
  void file_mode(const fs::path& dir) {
    ASSERT_TRUE(meta_set(*db, "fiscal_mode", "file"));
    ASSERT_TRUE(meta_set(*db, "fiscal_file_dir", dir.string()));
  }
  std::string status_of(std::int64_t id) {
    return db->query_value<std::string>("SELECT export_status FROM fiscal_events WHERE id = ?1", id).value().value();
  }
  // A file that can't be read yields a marker with its name, so a failed comparison shows which
  // one was wanted.
  std::string file(const std::string& name) {
    auto text = read_file(dir.path() / "fis" / name);
    return text ? *text : "(yok: " + name + ")";
  }

  // Runs `work` with the fixture's hold of the lock given up, as the export takes the lock itself.
  template <class F>
  auto unlocked(F work) {
    { auto released = std::move(db); }
    // The guard was moved into a local whose scope has just closed, so the lock is free here.
    // `work` must go through the store and leave `db` alone, which stays empty until the next line
    // takes the lock again.
    auto result = work();
    db = store.lock();
    return result;
  }
  Result<FiscalExportSummary> export_pending() {
    return unlocked([&] { return fiscal_export_pending(store.shared()); });
  }

  testing::ScopedClock clock{testing::test_instant()};
  testing::TempDir dir;
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

TEST_F(FiscalExportTest, AnyModeButFileMarksEveryPendingRowSkippedAndTouchesNoFile) {
  for (int i = 0; i < 3; ++i) event();
  // The directory is set while the mode is not, so it is the mode alone that makes the rows
  // skipped.
  ASSERT_TRUE(meta_set(*db, "fiscal_file_dir", (dir.path() / "fis").string()));

  EXPECT_EQ(summary_text(export_pending()), "0,3,0");
  EXPECT_EQ(
      count(*db, "SELECT COUNT(*) FROM fiscal_events WHERE export_status = 'skipped' AND exported_at IS NOT NULL"), 3);
  EXPECT_FALSE(fs::exists(dir.path() / "fis"));

  // A skipped row is never exported later, even once the mode is "file".
  file_mode(dir.path() / "fis");
  // With no pending row left, the run doesn't even create the directory.
  EXPECT_EQ(summary_text(export_pending()), "0,0,0");
  EXPECT_FALSE(fs::exists(dir.path() / "fis"));
}

TEST_F(FiscalExportTest, FileModeWithoutADirectoryFailsAndLeavesRowsPending) {
  auto id = event();
  ASSERT_TRUE(meta_set(*db, "fiscal_mode", "file"));
  // A path made only of blanks counts as no path. The run then returns an error instead of counts,
  // and marks nothing.
  for (const char* dir_value : {"", " \t "}) {
    ASSERT_TRUE(meta_set(*db, "fiscal_file_dir", dir_value));
    EXPECT_EQ(summary_text(export_pending()), "mali mod 'file' ama dosya yolu tanımlı değil");
  }
  EXPECT_EQ(status_of(id), "pending");
}

TEST_F(FiscalExportTest, OneBusinessWritesTheUtcDayFileOnceAndMarksRowsExported) {
  file_mode(dir.path() / "fis");  // the directory does not exist yet
  // 22:30 UTC is already 01:30 on 6 March in Istanbul; the file is still named for 5 March, the
  // UTC day.
  auto a = event(1, "2026-03-05T22:30:00+00:00");
  ASSERT_TRUE(db->run(
      "UPDATE fiscal_events SET order_local_id = 42, group_uid = 'sale-o42', device_fis_no = 7 WHERE id = ?1", a));
  auto b = event(1, "2026-03-06T08:00:00.250+00:00", "not json{");

  EXPECT_EQ(summary_text(export_pending()), "2,0,0");
  EXPECT_EQ(
      file("fiscal-2026-03-05.jsonl"),
      fmt::format(
          R"({{"business_code":"A","business_id":1,"business_z_no":null,"created_at":"2026-03-05T22:30:00+00:00",)"
          R"("day_session_id":null,"group_uid":"sale-o42","id":{},"kind":"sale","order_local_id":42,)"
          R"("payload":{{"kind":"sale","total":12.5}}}})"
          "\n",
          a));
  // The payload "not json{" can't be parsed, so the line carries null in its place and the row
  // still counts as exported.
  EXPECT_EQ(
      file("fiscal-2026-03-06.jsonl"),
      fmt::format(
          R"({{"business_code":"A","business_id":1,"business_z_no":null,"created_at":"2026-03-06T08:00:00.250+00:00",)"
          R"("day_session_id":null,"group_uid":null,"id":{},"kind":"sale","order_local_id":null,"payload":null}})"
          "\n",
          b));
  EXPECT_EQ(status_of(a), "exported");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM fiscal_events WHERE exported_at = '2025-03-07T11:05:00+00:00'"), 2);
  // The export's own update of the row leaves the receipt number as it was.
  EXPECT_EQ(count(*db, "SELECT device_fis_no FROM fiscal_events WHERE id = 1"), 7);

  // A second run appends nothing twice.
  event(1, "2026-03-05T23:00:00+00:00", "{}");
  // Only the new row is taken. The day's file then has two lines; writing the first row again
  // would make three.
  EXPECT_EQ(summary_text(export_pending()), "1,0,0");
  auto lines = file("fiscal-2026-03-05.jsonl");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
}

TEST_F(FiscalExportTest, SeveralActiveBusinessesWriteOneFilePerSafeBusinessCode) {
  file_mode(dir.path() / "fis");
  // In the file name the code keeps its plain letters and digits, up to eight: " Kafe 1! " gives
  // Kafe1 and "ABCDEFGHIJ" gives ABCDEFGH. When nothing is left, as with "***", the name falls
  // back to "b" and the business id, here b5.
  struct Case {
    std::int64_t business;
    const char* code;  // none: no business row
    const char* file;
  } cases[] = {
      {2, " Kafe 1! ", "fiscal-Kafe1-2026-03-05.jsonl"},
      {3, "ÇAY", "fiscal-AY-2026-03-05.jsonl"},
      {4, "ABCDEFGHIJ", "fiscal-ABCDEFGH-2026-03-05.jsonl"},
      {5, "***", "fiscal-b5-2026-03-05.jsonl"},
      {6, "../..", "fiscal-b6-2026-03-05.jsonl"},
      {7, "a/b", "fiscal-ab-2026-03-05.jsonl"},
      {9, nullptr, "fiscal-b9-2026-03-05.jsonl"},
  };
  for (const auto& c : cases) {
    if (c.code != nullptr) add_business(*db, c.business, c.code);
    event(c.business);
  }
  EXPECT_EQ(summary_text(export_pending()), "7,0,0");
  for (const auto& c : cases) {
    auto line = parse_json(file(c.file));
    ASSERT_TRUE(line) << c.file;
    EXPECT_EQ((*line)["business_id"], c.business);
    // Only the file name is cleaned: the line keeps the code as stored, blanks and slashes
    // included.
    EXPECT_EQ((*line)["business_code"], c.code == nullptr ? "" : c.code);
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path() / "fis")) ++files;
  EXPECT_EQ(files, std::size(cases));
}

// A day closed again after a reopening has one Z per business in the files, the standing one: each close
// replaces the line the earlier close wrote, in whichever day's file that went, and leaves every other line.
TEST_F(FiscalExportTest, ADayClosedAgainLeavesOneStandingZPerBusinessInTheFiles) {
  file_mode(dir.path() / "fis");
  // A second business brings the codes into the file names, here A and KF.
  add_business(*db, 2, "KF");
  const std::int64_t sale = event(1, "2026-03-05T20:00:00+00:00");
  const std::int64_t dessert = event(2, "2026-03-05T20:10:00+00:00");
  ASSERT_EQ(summary_text(export_pending()), "2,0,0");

  Json base{{"kind", "z_report"}, {"z_no", 3}, {"opened_at", "2026-03-05T06:00:00+00:00"}};
  struct Close {
    const char* at;
    std::int64_t main_kurus, dessert_kurus;
  } closes[] = {
      {"2026-03-05T21:00:00Z", 176630, 1000},
      {"2026-03-05T21:30:00Z", 178475, 1000},
      // Closed again after midnight UTC: its Z goes to the next day's file.
      {"2026-03-06T00:30:00Z", 180320, 1200},
  };
  for (const Close& c : closes) {
    // The Z takes its day from the clock, so moving it to 00:30 on 6 March is what sends the third
    // close to another file.
    clock.set(*parse_rfc3339(c.at));
    base["closed_at"] = c.at;
    ASSERT_TRUE(fiscal_z_events_record(*db, 7, 3, {{1, c.main_kurus}, {2, c.dessert_kurus}}, base));
    // Each close leaves one pending Z per business, so every run exports two rows, repeated closes
    // included.
    ASSERT_EQ(summary_text(export_pending()), "2,0,0") << c.at;
  }

  // Every line of every file, by file: the event id, and the business's Z total for a Z.
  std::map<std::string, std::vector<std::string>> lines;
  // Directory order is unspecified; the map sorts by file name, while each vector keeps the lines
  // in file order.
  for (const auto& entry : fs::directory_iterator(dir.path() / "fis")) {
    std::istringstream in(file(entry.path().filename().string()));
    for (std::string text; std::getline(in, text);) {
      Json line = parse_json(text).value();
      std::string seen = fmt::format("{}", line["id"].get<std::int64_t>());
      if (line["kind"] == "z_report")
        seen += fmt::format(" Z {}", line["payload"]["business"]["total_kurus"].get<std::int64_t>());
      lines[entry.path().filename().string()].push_back(seen);
    }
  }
  const auto z_ids = db->query_value<std::int64_t>("SELECT MIN(id) FROM fiscal_events WHERE kind = 'z_report'");
  const std::int64_t z_main = z_ids.value().value();
  // Comparing the whole map also catches a stray file or line. The totals of the first two closes,
  // 176630 and 178475, must be gone from the 5 March file, with the sale still there.
  EXPECT_EQ(lines, (std::map<std::string, std::vector<std::string>>{
                       {"fiscal-A-2026-03-05.jsonl", {fmt::format("{}", sale)}},
                       {"fiscal-KF-2026-03-05.jsonl", {fmt::format("{}", dessert)}},
                       {"fiscal-A-2026-03-06.jsonl", {fmt::format("{} Z 180320", z_main)}},
                       {"fiscal-KF-2026-03-06.jsonl", {fmt::format("{} Z 1200", z_main + 1)}},
                   }));
}

// A restore brings back the day as it stood before its close; the events written since are gone, so the Z of
// the close made again comes under another id, while the files still hold the first close's Z.
TEST_F(FiscalExportTest, ADayClosedAgainAfterARestoreReplacesItsZInTheFiles) {
  file_mode(dir.path() / "fis");
  Json base{{"kind", "z_report"}, {"z_no", 1}, {"opened_at", "2026-03-05T06:00:00+00:00"}};
  clock.set(*parse_rfc3339("2026-03-05T21:00:00Z"));
  ASSERT_TRUE(fiscal_z_events_record(*db, 4, 1, {{1, 150000}}, base));
  ASSERT_EQ(summary_text(export_pending()), "1,0,0");

  // Plays the part of the restore: the rows go, while the file keeps the Z of 150000.
  ASSERT_TRUE(db->run("DELETE FROM fiscal_events"));
  const std::int64_t sale = event(1, "2026-03-05T21:05:00+00:00");
  ASSERT_TRUE(fiscal_z_events_record(*db, 4, 1, {{1, 152500}}, base));
  ASSERT_EQ(summary_text(export_pending()), "2,0,0");

  std::vector<std::string> seen;
  std::istringstream in(file("fiscal-2026-03-05.jsonl"));
  for (std::string text; std::getline(in, text);) {
    Json line = parse_json(text).value();
    // A Z is shown by day session and total, since its id is not what ties it to the earlier line;
    // other events are shown by id.
    seen.push_back(line["kind"] == "z_report"
                       ? fmt::format("Z day {} {}", line["day_session_id"].get<std::int64_t>(),
                                     line["payload"]["business"]["total_kurus"].get<std::int64_t>())
                       : fmt::format("{}", line["id"].get<std::int64_t>()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{fmt::format("{}", sale), "Z day 4 152500"}));
}

TEST_F(FiscalExportTest, ADayThatIsNotADateFallsBackToTodayInsteadOfNamingAPath) {
  EXPECT_EQ(fiscal_file_code("", 3), "b3");
  PendingFiscalEvent row;
  // Taken as a day, the text before the "T" would be "../../etc" and lead out of the export
  // directory.
  row.event.created_at = "../../etcT10:00:00Z";
  auto name = fiscal_export_file_name(row, false);
  EXPECT_EQ(name.find('/'), std::string::npos);
  // Only the length is compared, which fits any date written as YYYY-MM-DD.
  EXPECT_EQ(name.size(), std::string("fiscal-2025-03-07.jsonl").size());

  // Today is the tenant's, not the computer's: at 21:30 UTC on 14 December a till on UTC is still on the 14th.
  clock.set(parse_rfc3339("2026-12-14T21:30:00Z").value());
  testing::ScopedTz machine("UTC0");
  {
    testing::ScopedTenantZone istanbul;
    // Istanbul is three hours ahead of UTC, so 21:30 on the 14th is 00:30 on the 15th there.
    EXPECT_EQ(fiscal_export_file_name(row, false), "fiscal-2026-12-15.jsonl");
  }
  testing::ScopedTenantZone west("America/New_York");
  // New York is five hours behind in December, so it is 16:30 on the 14th.
  EXPECT_EQ(fiscal_export_file_name(row, false), "fiscal-2026-12-14.jsonl");
}

TEST_F(FiscalExportTest, ADirectoryThatCannotBeCreatedLeavesEveryRowPendingAndCountsItFailed) {
  // A regular file stands where a parent directory is needed, so creating "duz/fis" under it fails
  // with ENOTDIR, 20 on Linux.
  ASSERT_TRUE(write_file_atomic(dir.path() / "duz", "dosya"));
  file_mode(dir.path() / "duz" / "fis");
  auto a = event();
  auto b = event();
  testing::ScopedLogCapture logs;

  // A file error is counted per row and the run still returns a summary; each row gets its own
  // warning.
  EXPECT_EQ(summary_text(export_pending()), "0,0,2");
  EXPECT_EQ(status_of(a), "pending");
  EXPECT_EQ(status_of(b), "pending");
  auto lines = logs.messages(log::Level::warn);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], fmt::format("mali olay #{} export edilemedi (pending kaldi): mali dizin oluşturulamadı ({}): "
                                  "bir dizin değil (sistem hata kodu 20)",
                                  a, (dir.path() / "duz" / "fis").string()));

  // Once the way is clear the next run exports them.
  ASSERT_TRUE(meta_set(*db, "fiscal_file_dir", (dir.path() / "fis").string()));
  EXPECT_EQ(summary_text(export_pending()), "2,0,0");
}

TEST_F(FiscalExportTest, ALinkOrAFifoInPlaceOfTheDaysFileIsNeitherFollowedNorWaitedOn) {
  const fs::path fis = dir.path() / "fis";
  file_mode(fis);
  fs::create_directories(fis);
  const fs::path outside = dir.path() / "baska-yer.txt";
  ASSERT_TRUE(write_file_atomic(outside, "dokunulmaz\n"));
  fs::create_symlink(outside, fis / "fiscal-2026-03-05.jsonl");
  ASSERT_EQ(::mkfifo((fis / "fiscal-2026-03-06.jsonl").c_str(), 0600), 0);
  auto linked = event(1, "2026-03-05T10:00:00+00:00");
  auto piped = event(1, "2026-03-06T10:00:00+00:00");
  auto plain = event(1, "2026-03-07T10:00:00+00:00");
  testing::ScopedLogCapture logs;

  // The two bad entries don't stop the run: the row of 7 March is still exported. Error 40 is
  // ELOOP, as when a link is refused on opening, and 6 is ENXIO, which a non-blocking open for
  // writing gives on a FIFO without a reader.
  EXPECT_EQ(summary_text(export_pending()), "1,0,2");
  EXPECT_EQ(read_file(outside).value(), "dokunulmaz\n");
  EXPECT_EQ(status_of(linked), "pending");
  EXPECT_EQ(status_of(piped), "pending");
  EXPECT_EQ(status_of(plain), "exported");
  EXPECT_EQ(logs.messages(log::Level::warn),
            (std::vector<std::string>{
                fmt::format("mali olay #{} export edilemedi (pending kaldi): mali dosya açılamadı ({}): {}", linked,
                            (fis / "fiscal-2026-03-05.jsonl").string(),
                            "çok fazla iç içe sembolik bağlantı (sistem hata kodu 40)"),
                fmt::format("mali olay #{} export edilemedi (pending kaldi): mali dosya açılamadı ({}): {}", piped,
                            (fis / "fiscal-2026-03-06.jsonl").string(),
                            "böyle bir aygıt ya da adres yok (sistem hata kodu 6)")}));

  // A FIFO that somebody reads is open for writing at once, and still no file of the export.
  int reader = ::open((fis / "fiscal-2026-03-06.jsonl").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  logs.clear();
  // The FIFO now opens, so it is the check for a regular file that turns it away. The linked row
  // fails as before, which makes two.
  EXPECT_EQ(summary_text(export_pending()), "0,0,2");
  ::close(reader);
  EXPECT_EQ(logs.count_containing("normal bir dosya değil"), 1u);
  EXPECT_EQ(status_of(piped), "pending");
}

TEST_F(FiscalExportTest, AMarkThatFailsEndsTheRunWithTheLineAlreadyWritten) {
  file_mode(dir.path() / "fis");
  auto a = event();
  ASSERT_TRUE(
      db->exec("CREATE TRIGGER no_mark BEFORE UPDATE ON fiscal_events BEGIN SELECT RAISE(ABORT, 'kilitli'); END"));
  // Unlike a file error, a failed mark is not counted as a failed row: the run returns the
  // database's error.
  EXPECT_EQ(summary_text(export_pending()), "kilitli");
  EXPECT_EQ(status_of(a), "pending");
  // The quote before `id` keeps the search from matching "business_id":1.
  EXPECT_NE(file("fiscal-2026-03-05.jsonl").find("\"id\":1"), std::string::npos);
}

TEST_F(FiscalExportTest, CountsAreWrittenPendingExportedSkippedMode) {
  event();
  event();
  auto done = event();
  ASSERT_TRUE(db->run("UPDATE fiscal_events SET export_status = 'exported' WHERE id = ?1", done));
  auto counts = fiscal_event_counts(*db);
  ASSERT_TRUE(counts);
  // Comparing the written text fixes the order of the fields as well as their values. The mode
  // reads "off" when none has been set.
  EXPECT_EQ(to_text(write_record(*counts)), R"({"pending":2,"exported":1,"skipped":0,"mode":"off"})");

  // Flushing with the mode off moves the two pending rows to skipped and leaves the exported one
  // alone.
  EXPECT_TRUE(unlocked([&] { return fiscal_flush(store.shared()); }));
  EXPECT_EQ(to_text(write_record(fiscal_event_counts(*db).value())),
            R"({"pending":0,"exported":1,"skipped":2,"mode":"off"})");
}

}  // namespace
}  // namespace morvika::pos
