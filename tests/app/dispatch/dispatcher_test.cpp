/*
 * Drives the dispatcher end to end with a small table of made-up handlers instead of the real
 * commands. A call goes in as a name, arguments and an answer slot; the outcome comes back through
 * the slot's future and is turned into one "ok" or "err" text to compare. The tests cover name
 * lookup, argument decoding, the shape of results, which thread a command runs on, and what
 * becomes of exceptions. Handlers that must stay busy wait on a gate shared through the fixture,
 * which the test opens once it has seen what it wanted.
 */
#include "dispatch/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "fakes/recording_log.hpp"
#include "pos/pos_error.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/inputs.hpp"

namespace morvika::app {
namespace {

using namespace std::chrono_literals;

// A zero wait only polls: it neither blocks nor takes the answer, so get() can still be called
// afterwards.
bool is_ready(const std::future<CommandAnswer>& f) {
  return f.wait_for(0s) == std::future_status::ready;
}

// "ok <json>" or "err <text>", so that one table column states either outcome.
std::string show(const CommandAnswer& a) {
  return a ? "ok " + to_text(*a) : "err " + a.error();
}

// A fresh table and gate for each test. The handlers capture the fixture and may run on pool
// threads, so a test that starts a gated command has to open the gate and collect the answers
// before it ends.
class Dispatcher : public ::testing::Test {
 protected:
  Dispatcher() {
    table.add("pos_list_tables", CommandKind::task, [](AppContext&) -> Result<OJson> { return OJson("masalar"); });
    // Counts its runs, so that a test can tell a call refused while decoding from one whose
    // handler ran and then failed.
    table.add(
        "set_fullscreen", CommandKind::task,
        [this](AppContext&, bool on) -> Result<bool> {
          ++fullscreen_runs;
          return on;
        },
        required<bool>("on"));
    // Echoes what was decoded. A guestCount that is absent or null reaches the handler as an empty
    // optional, and both come out as null.
    table.add(
        "pos_open_session", CommandKind::task,
        [](AppContext&, std::int64_t table_id, std::optional<std::int64_t> guests) -> Result<OJson> {
          return OJson{{"tableId", table_id}, {"guestCount", guests ? OJson(*guests) : OJson(nullptr)}};
        },
        required<std::int64_t>("tableId"), optional<std::int64_t>("guestCount"));
    table.add(
        "pos_get_session", CommandKind::task, [](AppContext&, std::int64_t id) -> Result<std::int64_t> { return id; },
        required<std::int64_t>("sessionId"));
    table.add(
        "two_numbers", CommandKind::task,
        [](AppContext&, std::int64_t a, std::int64_t b) -> Result<std::int64_t> { return a + b; },
        required<std::int64_t>("a"), required<std::int64_t>("b"));
    // Hands the decoded record straight back, so the answer shows which fields were filled in when
    // the page left them out.
    table.add(
        "pos_send_order", CommandKind::task,
        [](AppContext&, const pos::SendOrderInput& in) -> Result<pos::SendOrderInput> { return in; },
        required<pos::SendOrderInput>("input"));
    table.add("nothing", CommandKind::task, [](AppContext&) -> Status { return {}; });
    table.add("nobody_logged_in", CommandKind::task,
              [](AppContext&) -> Result<std::optional<pos::StaffMember>> { return std::nullopt; });
    table.add("day_closed", CommandKind::task, [](AppContext&) -> Result<OJson> {
      return std::unexpected(pos::pos_error(pos::pos_err::kDayClosed, "açık gün yok"));
    });
    // The wrapping text is put in front of the inner error, joined by a colon.
    table.add("wrapped", CommandKind::task, [](AppContext&) -> Result<OJson> {
      return std::unexpected(Error("yazıcı hatası").wrap("Adisyon kapatildi ancak"));
    });
    table.add("immediate", CommandKind::immediate, [](AppContext&) -> Result<OJson> { return OJson("hemen"); });
    // Answers true when the handler runs on a thread other than the one that built the fixture.
    table.add("thread_check", CommandKind::task,
              [this](AppContext&) -> Result<bool> { return std::this_thread::get_id() != test_thread; });
    table.add("gate", CommandKind::task, [this](AppContext&) -> Result<OJson> {
      gate_open.wait();
      return OJson("ilk");
    });
    // Waits on the same gate as the command above but is registered as blocking, so the two differ
    // in the pool they occupy.
    table.add("slow", CommandKind::blocking, [this](AppContext&) -> Result<OJson> {
      gate_open.wait();
      return OJson("yavaş");
    });
    // The object is empty, so at() throws the JSON library's own exception, with the key in its
    // message.
    table.add("throws_json", CommandKind::task,
              [](AppContext&) -> Result<OJson> { return Json::object().at("eksik"); });
    table.add("throws_alloc", CommandKind::task, [](AppContext&) -> Result<OJson> { throw std::bad_alloc(); });
    // An int is no std::exception, so this one gets past a handler that catches only those.
    table.add("throws_other", CommandKind::task, [](AppContext&) -> Result<OJson> { throw 42; });
    table.add("immediate_throws", CommandKind::immediate,
              [](AppContext&) -> Result<OJson> { throw std::runtime_error("sabit liste bozuk"); });
  }

  // Takes the arguments as they are, which lets a test send raw bytes as well as JSON. Does not
  // wait for the answer.
  std::future<CommandAnswer> start_raw(std::string name, CallArgs args) {
    auto [slot, future] = answer_future();
    invoke_command(table, ctx, CommandCall{std::move(name), std::move(args), std::move(slot)});
    return std::move(future);
  }
  std::future<CommandAnswer> start(std::string name, std::string_view json) {
    return start_raw(std::move(name), CallArgs(parse_json(json).value()));
  }
  // Blocks until the answer is there. A command that waits on the gate must go through start()
  // instead, or the test would hang before it could open it.
  std::string call(std::string name, std::string_view json) { return show(start(std::move(name), json).get()); }

  AppContext ctx;
  CommandTable table;
  // Atomic because the handler adds to it on a pool thread while the test reads it on its own.
  std::atomic<int> fullscreen_runs = 0;
  std::thread::id test_thread = std::this_thread::get_id();
  std::promise<void> gate;
  // Shared, so that one set_value() releases any number of waiting handlers. It is initialised
  // from gate and therefore has to be declared after it.
  std::shared_future<void> gate_open = gate.get_future().share();
};

TEST_F(Dispatcher, NamesMatchExactlyByteForByte) {
  EXPECT_EQ(call("pos_list_tables", "{}"), R"(ok "masalar")");
  // The empty name is looked up like the others, and its answer has two spaces in a row where the
  // name would stand.
  for (std::string name : {"Pos_list_tables", "pos_list_tables ", " pos_list_tables", "pos_list_table", ""}) {
    EXPECT_EQ(call(name, "{}"), "err Command " + name + " not found");
  }

  auto [slot, future] = answer_future();
  CommandCall unknown{"POS_LIST_TABLES", Json::object(), std::move(slot)};
  // An unknown name returns false and leaves the call as it was, slot still pending, so the caller
  // can answer it or try elsewhere. The loop above went through invoke_command, where the same
  // miss becomes the "not found" text.
  EXPECT_FALSE(dispatch_command(table, ctx, std::move(unknown)));
  EXPECT_TRUE(unknown.answer.pending());
  EXPECT_EQ(unknown.name, "POS_LIST_TABLES");
}

// The table also fixes the lenient side: unknown keys are ignored, key order does not matter, and
// of a repeated key the last value wins, so sessionId 1 then 2 answers 2. A required key tells
// absent from null by its text, while an optional one treats them alike.
TEST_F(Dispatcher, ArgumentsAreDecodedInTableOrderWithTheirErrorTexts) {
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
  } cases[] = {
      {"set_fullscreen", "{}", "err `set_fullscreen` komutunun `on` değeri geçersiz: zorunlu değer verilmedi"},
      {"set_fullscreen", R"({"on":null})",
       "err `set_fullscreen` komutunun `on` değeri geçersiz: true ya da false bekleniyordu, null geldi"},
      {"set_fullscreen", R"({"On":true})",
       "err `set_fullscreen` komutunun `on` değeri geçersiz: zorunlu değer verilmedi"},
      {"pos_open_session", R"({"tableId":3})", R"(ok {"tableId":3,"guestCount":null})"},
      {"pos_open_session", R"({"tableId":3,"guestCount":null})", R"(ok {"tableId":3,"guestCount":null})"},
      {"pos_open_session", R"({"guestCount":4,"tableId":3,"waiter":"Ali","extra":[1,{}]})",
       R"(ok {"tableId":3,"guestCount":4})"},
      {"pos_open_session", R"({"table_id":3})",
       "err `pos_open_session` komutunun `tableId` değeri geçersiz: zorunlu değer verilmedi"},
      {"pos_open_session", R"({"tableId":"3"})",
       "err `pos_open_session` komutunun `tableId` değeri geçersiz: tam sayı bekleniyordu, metin \"3\" geldi"},
      {"pos_open_session", R"({"tableId":3,"guestCount":2.5})",
       "err `pos_open_session` komutunun `guestCount` değeri geçersiz: tam sayı bekleniyordu, ondalık sayı 2.5 "
       "geldi"},
      {"pos_open_session", "[3]",
       "err `pos_open_session` komutu çalıştırılmadı: komut bilgileri bir JSON nesnesi olmalı, liste geldi"},
      {"pos_get_session", R"({"sessionId":1,"sessionId":2})", "ok 2"},
      // The first argument that fails is the answer; later ones are not read.
      {"two_numbers", R"({"a":"x","b":"y"})",
       "err `two_numbers` komutunun `a` değeri geçersiz: tam sayı bekleniyordu, metin \"x\" geldi"},
      {"two_numbers", R"({"b":"y"})", "err `two_numbers` komutunun `a` değeri geçersiz: zorunlu değer verilmedi"},
      {"two_numbers", R"({"a":1,"b":2})", "ok 3"},
      {"pos_send_order", R"({"input":{"session_id":1,"items":[{"qty":2}]}})",
       "err `pos_send_order` komutunun `input` değeri geçersiz: `items` alanı: 1. öğe: `name` alanı eksik"},
      {"pos_send_order", R"({"input":{"session_id":1,"items":[],"coupon":null},"clientRequestId":null})",
       R"(ok {"session_id":1,"items":[],"customer_note":null,"coupon":null,"approver_pin":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args;
  // All three set_fullscreen rows fail in decoding, so the handler must not have run once.
  EXPECT_EQ(fullscreen_runs.load(), 0);
}

TEST_F(Dispatcher, ABytesPayloadFailsEveryArgumentRead) {
  std::vector<std::uint8_t> bytes = {0x89, 0x50, 0x4e, 0x47};
  EXPECT_EQ(show(start_raw("set_fullscreen", BytesPayload{bytes}).get()),
            "err `set_fullscreen` komutunun `on` değeri geçersiz: değer yerine ham bayt verisi gönderildi");
  // The refusal comes from reading an argument, not from the payload itself: a command that
  // declares none runs as usual.
  EXPECT_EQ(show(start_raw("pos_list_tables", BytesPayload{bytes}).get()), R"(ok "masalar")");
}

TEST_F(Dispatcher, ResultsAndErrorsAsThePageReceivesThem) {
  EXPECT_EQ(call("nothing", "{}"), "ok null");
  EXPECT_EQ(call("nobody_logged_in", "{}"), "ok null");
  // The error code travels inside the text, in front of the message, so the page can split it off
  // at the colons.
  EXPECT_EQ(call("day_closed", "{}"), "err POS_ERR:DAY_CLOSED:açık gün yok");
  EXPECT_EQ(call("wrapped", "{}"), "err Adisyon kapatildi ancak: yazıcı hatası");
}

TEST_F(Dispatcher, TasksRunOnTheWorkerPoolAndMayAnswerOutOfOrder) {
  // Stays unanswered until the gate opens. The second call is started later yet answered first,
  // which also needs more than one worker thread.
  auto first = start("gate", "{}");
  auto second = start("pos_get_session", R"({"sessionId":8})");
  EXPECT_EQ(show(second.get()), "ok 8");
  EXPECT_FALSE(is_ready(first));
  gate.set_value();
  EXPECT_EQ(show(first.get()), R"(ok "ilk")");
  EXPECT_EQ(call("thread_check", "{}"), "ok true");
}

// More slow calls than the command pool has threads, all stuck (a PIN hash, a backup, an unreachable cloud):
// the ordinary commands still answer.
TEST_F(Dispatcher, SlowCommandsRunOnTheBlockingPoolAndHoldUpNoOrdinaryCommand) {
  std::vector<std::future<CommandAnswer>> slow;
  // The <= starts one call more than there are command threads. Were they to share that pool, no
  // thread would be left and the next call would hang.
  for (std::size_t i = 0; i <= kCommandThreads; ++i) slow.push_back(start("slow", "{}"));
  EXPECT_EQ(call("pos_get_session", R"({"sessionId":8})"), "ok 8");
  EXPECT_EQ(call("thread_check", "{}"), "ok true");
  // Must come before the gate opens: it proves that the slow calls were really stuck while the
  // ordinary ones answered.
  for (const auto& f : slow) EXPECT_FALSE(is_ready(f));
  gate.set_value();
  for (auto& f : slow) EXPECT_EQ(show(f.get()), R"(ok "yavaş")");
}

TEST_F(Dispatcher, ImmediateCommandsAnswerBeforeDispatchReturns) {
  auto [slot, future] = answer_future();
  EXPECT_TRUE(dispatch_command(table, ctx, CommandCall{"immediate", Json::object(), std::move(slot)}));
  // Checked without waiting, since get() alone would also succeed for an answer that arrived later
  // from a pool.
  ASSERT_TRUE(is_ready(future));
  EXPECT_EQ(show(future.get()), R"(ok "hemen")");
}

TEST_F(Dispatcher, ALibraryExceptionFailsOnlyItsOwnCall) {
  // Stands before the calls, because it collects only what is logged while it exists.
  testing::RecordingLog log;
  EXPECT_EQ(call("throws_json", "{}"), "err Beklenmeyen bir hata oluştu, işlem tamamlanamadı (throws_json)");
  EXPECT_EQ(call("throws_alloc", "{}"), "err Beklenmeyen bir hata oluştu, işlem tamamlanamadı (throws_alloc)");
  EXPECT_EQ(call("throws_other", "{}"), "err Beklenmeyen bir hata oluştu, işlem tamamlanamadı (throws_other)");
  auto immediate = start("immediate_throws", "{}");
  ASSERT_TRUE(is_ready(immediate));
  EXPECT_EQ(show(immediate.get()), "err Beklenmeyen bir hata oluştu, işlem tamamlanamadı (immediate_throws)");
  // The pool still serves calls after three handlers threw on it.
  EXPECT_EQ(call("pos_list_tables", "{}"), R"(ok "masalar")");

  auto lines = log.lines();
  // One line for each failed call and none for the successful one. As each call is awaited before
  // the next starts, the lines stand in call order.
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& l : lines) {
    EXPECT_EQ(l.level, log::Level::error);
    EXPECT_EQ(l.target, "zelvano_morvika::dispatch");
  }
  // Only the start and the missing key are compared; the wording between them belongs to the JSON
  // library.
  EXPECT_TRUE(lines[0].message.starts_with("komut throws_json beklenmeyen hatayla bitti: ")) << lines[0].message;
  EXPECT_NE(lines[0].message.find("eksik"), std::string::npos) << lines[0].message;
  // What follows the colon is the exception's what(), whose wording for bad_alloc the standard
  // leaves to the library.
  EXPECT_EQ(lines[1].message, "komut throws_alloc beklenmeyen hatayla bitti: std::bad_alloc");
  // A thrown int carries no text, so this line has its own wording and ends without a detail.
  EXPECT_EQ(lines[2].message, "komut throws_other bilinmeyen bir hatayla bitti");
  EXPECT_EQ(lines[3].message, "komut immediate_throws beklenmeyen hatayla bitti: sabit liste bozuk");
}

TEST(AnswerSlot, ADroppedSlotStillAnswersThePage) {
  // The slot is moved into an inner scope and destroyed there unanswered. Its destruction has to
  // fill the future, or the page would wait forever.
  auto [slot, future] = answer_future();
  { AnswerSlot dropped = std::move(slot); }
  EXPECT_EQ(show(future.get()), "err Komut yanıtlanamadı");
}

// A function of its own keeps the death test's statement to a single call. The first completion is
// legitimate; the second must end the process.
void complete_twice() {
  auto answer = answer_future();
  answer.first.complete(OJson(1));
  answer.first.complete(OJson(2));
}

// EXPECT_DEATH runs the statement in a child process and searches its error output for the text.
// GoogleTest runs suites whose name ends in DeathTest ahead of the others, so the suffix matters.
TEST(AnswerSlotDeathTest, ASecondCompletionIsAnInternalFault) {
  EXPECT_DEATH(complete_twice(), "completed exactly once");
}

}  // namespace
}  // namespace morvika::app
