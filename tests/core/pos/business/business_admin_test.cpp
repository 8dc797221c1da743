#include "pos/business/business_admin.hpp"

#include <gtest/gtest.h>

#include "pos/business/business.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

// A change whose read-back fails must leave nothing behind: the trigger spoils the row the write touched,
// so that reading it back fails after the write itself succeeded.
TEST(BusinessAdmin, AFailedReadBackStoresNothing) {
  testing::TestStore store;
  auto db = store.lock();
  ASSERT_TRUE(business_create(*db, "Bar", "B", "#111111"));
  std::string before = to_text(JsonValue<std::vector<Business>>::write(business_list(*db).value()));
  ASSERT_TRUE(db->exec(R"(
    CREATE TRIGGER bozuk_ekle AFTER INSERT ON businesses BEGIN
      UPDATE businesses SET sort_order = 'bozuk' WHERE id = new.id; END;
    CREATE TRIGGER bozuk_guncelle AFTER UPDATE OF name, printer_target ON businesses BEGIN
      UPDATE businesses SET sort_order = 'bozuk' WHERE id = new.id; END;
  )"));

  struct Case {
    std::string what;
    Result<Business> outcome;
  } cases[] = {
      {"create", business_create(*db, "Fırın", "F", "#222222")},
      {"update", business_update(*db, 2, "Kokteyl Bar", "K", "#333333", false)},
      {"set printer", business_set_printer(*db, 2, "bar")},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.outcome) << c.what;
    EXPECT_EQ(c.outcome.error().message(), "gecersiz sutun turu Text: sira 5, ad sort_order") << c.what;
  }
  ASSERT_TRUE(db->exec("DROP TRIGGER bozuk_ekle; DROP TRIGGER bozuk_guncelle;"));
  EXPECT_EQ(to_text(JsonValue<std::vector<Business>>::write(business_list(*db).value())), before);
  EXPECT_FALSE(db->in_transaction());
}

}  // namespace
}  // namespace morvika::pos
