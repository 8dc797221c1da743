/*
 * Checks the bill of an open check, previewed as text and printed as a pro forma. A preview
 * answers the text and leaves the store and the printer alone, so it also works on a closed check.
 * A print requires an open check, writes the paper with the database unlocked, and then stamps
 * bill_printed_at if the check is still open. The last tests break that sequence at the printer
 * and between the paper and the stamp.
 */
#include <gtest/gtest.h>

#include <functional>

#include "checkout_fixture.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

using std::chrono::seconds;

// A printer that does what the test says while the document is being written (the database lock is free
// then, the printer's own lock is held).
class ActingPrinter final : public printer::Printer {
 public:
  explicit ActingPrinter(std::function<void()> act) : act_(std::move(act)) {}
  // The action runs first and the write then reports success, so the caller goes on as if the
  // paper came out.
  Status write(std::span<const std::uint8_t>) override {
    act_();
    return {};
  }
  Status probe() override { return {}; }
  std::string_view kind() const override { return "network"; }

 private:
  std::function<void()> act_;
};

class SessionBillCommands : public testing::CheckoutFixture {
 protected:
  // 12.35 of soup plus a 2.00 service charge makes 14.35.
  SessionBillCommands() { sql("UPDATE sessions SET service_charge = 2, total = 14.35"); }

  // Answers the raw JSON text, or "err " and the reason. Keys in `extra` win over the defaults;
  // preview_text() parses the answer, so it is only for previews expected to succeed.
  std::string preview(Json extra) {
    Json args{{"kind", "bill"}, {"sessionId", check}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    auto a = timed("pos_preview_receipt", args);
    return a ? to_text(*a) : "err " + a.error();
  }
  Json preview_text(Json extra = Json::object()) { return Json::parse(preview(std::move(extra)))["text"]; }
  std::string stored() {
    return text("SELECT service_charge || ' ' || total FROM sessions WHERE local_id = " + std::to_string(check));
  }
  std::string printed_at() {
    return text("SELECT COALESCE(bill_printed_at, '-') FROM sessions WHERE local_id = " + std::to_string(check));
  }
};

TEST_F(SessionBillCommands, APreviewShowsTheOverriddenServiceChargeAndChangesNothing) {
  std::string with_stored = preview_text().get<std::string>();
  EXPECT_NE(with_stored.find("14,35"), std::string::npos) << with_stored;
  EXPECT_EQ(preview_text({{"serviceCharge", nullptr}}), with_stored);

  // Zero is an override, unlike null, which means the stored charge. The bill drops to 12.35, but
  // its VAT base stays 14.35 / 1.10 = 13.05, where 12.35 would give 11.23.
  std::string without = preview_text({{"serviceCharge", 0}}).get<std::string>();
  EXPECT_EQ(without.find("14,35"), std::string::npos) << without;
  EXPECT_EQ(without.find("Servis"), std::string::npos) << without;
  // The VAT lines keep the stored charge: they are read from the store, not from the loaded copy.
  for (const auto& bill : {with_stored, without}) EXPECT_NE(bill.find("%10 Matrah 13,05"), std::string::npos) << bill;
  EXPECT_EQ(stored(), "2.0 14.35");

  EXPECT_EQ(preview({{"serviceCharge", -5}}), "err servis ücreti negatif/geçersiz olamaz");
  EXPECT_TRUE(preview({}).starts_with(R"({"kind":"bill","text":")"));
  EXPECT_EQ(prints(), 0);
}

TEST_F(SessionBillCommands, ATicketPreviewNamesAnOrderOfTheCheck) {
  // A real order, but of another check: its refusal below shows that an order is looked up within
  // the check named, not by its id alone.
  std::int64_t other = pos.send_order(pos.open_check(6), {pos.line(kTea)});
  struct Case {
    Json args;
    std::string answer;  // the text's start, or the refusal
  } cases[] = {
      {{{"kind", "order_ticket"}, {"sessionId", check}, {"orderId", soup_order}}, R"({"kind":"order_ticket","text":")"},
      {{{"kind", "order_ticket"}, {"sessionId", check}}, "err order_ticket onizleme icin order_id zorunlu"},
      {{{"kind", "order_ticket"}, {"sessionId", check}, {"orderId", other}},
       fmt::format("err Siparis bulunamadi: {}", other)},
      {{{"kind", "z_raporu"}, {"sessionId", check}}, "err bilinmeyen fis tipi: z_raporu"},
      {{{"kind", "bill"}, {"sessionId", 404}}, "err adisyon bulunamadi: 404"},
  };
  for (const auto& c : cases) {
    auto a = timed("pos_preview_receipt", c.args);
    std::string got = a ? to_text(*a) : "err " + a.error();
    EXPECT_TRUE(got.starts_with(c.answer)) << got;
  }
}

TEST_F(SessionBillCommands, TheProFormaIsPrintedForAnOpenCheckAndStampedAfterwards) {
  Json stamped = ok("pos_print_bill_preview", Json{{"sessionId", check}});
  EXPECT_EQ(stamped["bill_printed_at"], now_store());
  auto texts = printed_texts(1);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("HESAP FISI (ONIZLEME)"), std::string::npos) << texts[0];

  pos.clock().advance(seconds(60));
  // A second print is allowed and moves the stamp to its own time.
  EXPECT_EQ(ok("pos_print_bill_preview", Json{{"sessionId", check}})["bill_printed_at"], now_store());

  sql("UPDATE sessions SET status = 'closed'");
  EXPECT_EQ(err("pos_print_bill_preview", Json{{"sessionId", check}}), "Hesap fisi yalniz ACIK adisyonda basilir.");
  EXPECT_NE(preview_text().get<std::string>().find("Çorba"), std::string::npos) << "a closed check is previewed";
  // The two pro formas; neither the refused print nor the preview of the closed check reached the
  // printer.
  EXPECT_EQ(prints(), 2);
}

// The stamp is written after the paper, so a failed print must leave it NULL, which printed_at()
// shows as "-".
TEST_F(SessionBillCommands, APrinterThatIsOffLeavesTheCheckUnstamped) {
  printer_off();
  EXPECT_FALSE(err("pos_print_bill_preview", Json{{"sessionId", check}}).empty());
  EXPECT_EQ(printed_at(), "-");
}

TEST_F(SessionBillCommands, ACloseBetweenThePrintAndTheStampIsReported) {
  // Runs inside the printer's write. try_lock answers at once, so a print made with the database
  // locked fails the test with a message instead of waiting on the lock. The ASSERTs leave only
  // this lambda, not the test.
  auto closing = [this] {
    // The database is free while the paper comes out; a close gets in there.
    auto db = ctx.db->try_lock();
    ASSERT_TRUE(db.has_value()) << "the bill was printed while the database was locked";
    ASSERT_TRUE((*db)->run("UPDATE sessions SET status = 'closed' WHERE local_id = ?1", check));
  };
  // The agent is replaced before the printer is set up below, so that the printer it makes is the
  // acting one.
  ctx.agent = std::make_shared<agent::AgentHandle>(
      std::make_shared<testing::NullSink>(),
      [closing](const config::PrinterConfig&) -> Result<std::unique_ptr<printer::Printer>> {
        return std::make_unique<ActingPrinter>(closing);
      });
  printers({{"kasa", 9100}});
  // The check was open when the print began and closed by the time of the stamp. The answer says
  // that the paper did come out, and the stamp stays empty.
  EXPECT_EQ(err("pos_print_bill_preview", Json{{"sessionId", check}}),
            fmt::format("hesap fisi basildi ancak adisyon artik ACIK degil (eszamanli kapanis): {}", check));
  EXPECT_EQ(printed_at(), "-");
}

}  // namespace
}  // namespace morvika::app
