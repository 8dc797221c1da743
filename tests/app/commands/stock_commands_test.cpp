/*
 * Checks the stock, recipe, count and CSV import commands from the outside: their answers, the
 * ledger rows and queue entries they leave, who may call them, and whether they start a background
 * sync. StockCommands sends commands through the shared fixture and then looks into the same
 * store, so refused calls can be shown to have left nothing behind. StockSync builds a fresh
 * application context for each call but keeps one store, which makes its list of cases depend on
 * their order. Import files are written below the config directory, because paths outside the
 * allowed directories are refused.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app/command_fixture.hpp"
#include "commands/common.hpp"
#include "config/paths.hpp"
#include "pos/staff/pin_hash.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/store/meta.hpp"
#include "support/db_shape.hpp"
#include "support/staff_fixture.hpp"
#include "support/stock_fixture.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Expected both for a path that lies outside and for a link inside an allowed directory that leads
// outside.
constexpr std::string_view kOutside = "dosya izinli dizinlerin dışında (uygulama veri dizini / yedekleme dizini)";

class StockCommands : public testing::CommandFixture {
 protected:
  Json create(Json input) { return value("pos_stock_create", Json{{"input", std::move(input)}}); }
  // A line reads item id, change in quantity, reason, in the order written.
  Strings ledger() { return testing::ledger(*lock()); }
  // Writing the same name again replaces the text, which lets a loop reuse one path for several
  // inputs.
  std::string csv(const std::string& name, const std::string& text) {
    fs::path path = config::config_dir() / name;
    testing::write_text(path, text);
    return path.string();
  }

  testing::ScopedClock clock{testing::test_instant()};
};

TEST_F(StockCommands, ItemsAreCreatedEditedAdjustedAndDeletedByName) {
  // Each odd value here is tidied rather than refused: the name is trimmed, a blank unit becomes
  // "adet", an empty sku becomes null and a cost of -5 becomes 0. The quantity keeps its third
  // decimal.
  std::string un = call("pos_stock_create", Json{{"input",
                                                  {{"name", " Un "},
                                                   {"unit", " "},
                                                   {"qty_on_hand", 2.005},
                                                   {"unit_cost_cents", -5},
                                                   {"sku", ""},
                                                   {"low_threshold", 3}}}});
  // The uid is taken from the answer because it can't be known beforehand; all the other fields
  // are compared literally.
  std::string uid = parse_json(un).value().value("uid", "");
  EXPECT_EQ(un, R"({"local_id":1,"uid":")" + uid +
                    R"(","server_id":null,"sku":null,"name":"Un","unit":"adet","qty_on_hand":2.005,)"
                    R"("low_threshold":3.0,"unit_cost_cents":0,"rev":1,"source":"pos",)"
                    R"("updated_at":"2025-03-07T11:05:00+00:00"})");
  // Created without quantity or threshold, this item gets no opening ledger row and isn't listed
  // as low. Un is low because 2.005 is under its threshold of 3.
  create(Json{{"name", "Su"}});
  EXPECT_EQ(value("pos_stock_list").size(), 2u);
  Json low = value("pos_stock_low");
  ASSERT_EQ(low.size(), 1u);
  EXPECT_EQ(low[0]["name"], "Un");
  EXPECT_EQ(ledger(), Strings{"1 2.005 opening"});

  // An edit gives the new total and the ledger gets the difference: 10 - 2.005 = 7.995, then 7.5 -
  // 10 = -2.5.
  EXPECT_EQ(value("pos_stock_update", Json{{"id", 1}, {"input", {{"name", "Un"}, {"qty_on_hand", 10}}}})["rev"], 2);
  EXPECT_EQ(
      value("pos_stock_update", Json{{"id", 1}, {"input", {{"name", "Un"}, {"qty_on_hand", 7.5}}}})["qty_on_hand"],
      7.5);
  // Going down to exactly zero is allowed, and an empty reason is recorded as "adjust". One
  // hundredth more is refused below.
  EXPECT_EQ(value("pos_stock_adjust", Json{{"id", 1}, {"delta", -7.5}, {"reason", ""}})["qty_on_hand"], 0.0);
  EXPECT_EQ(error("pos_stock_adjust", Json{{"id", 1}, {"delta", -0.01}, {"reason", "fire"}}),
            "stok yetersiz — bu islem stoğu negatife düşürür (mevcut: 0.00, fark: -0.01)");
  EXPECT_EQ(error("pos_stock_adjust", Json{{"id", 1}, {"delta", 1e9}, {"reason", ""}}),
            "gecersiz stok farki: 1000000000");
  // Leaving reason out is an argument error, unlike the empty string accepted above.
  EXPECT_EQ(error("pos_stock_adjust", Json{{"id", 1}, {"delta", 1}}),
            "`pos_stock_adjust` komutunun `reason` değeri geçersiz: zorunlu değer verilmedi");
  // Four rows for four successful changes; the three refused adjustments added none.
  EXPECT_EQ(ledger(), (Strings{"1 2.005 opening", "1 7.995 manual_edit", "1 -2.5 manual_edit", "1 -7.5 adjust"}));

  // Two dishes use the item, to show that deleting it also removes its recipe lines instead of
  // being blocked by them.
  testing::insert_recipe_row(*lock(), 10, 1, 0.2);
  testing::insert_recipe_row(*lock(), 11, 1, 0.3);
  EXPECT_EQ(call("pos_stock_delete", Json{{"id", 1}}), "null");
  EXPECT_EQ(call("pos_recipe_get", Json{{"menuItemId", 10}}), "[]");
  // The 5 for the first item matches its five successful writes: create, two edits, one adjustment
  // and the delete. The recipe lines stand at 2 because their removal is queued as a change as
  // well.
  EXPECT_EQ(testing::queued(*lock()), (Strings{"stock_item#1 5", "stock_item#2 1", "recipe#1 2", "recipe#2 2"}));
  EXPECT_EQ(error("pos_stock_delete", Json{{"id", 1}}), "stok kalemi bulunamadi: 1");
  EXPECT_EQ(error("pos_stock_update", Json{{"id", 1}, {"input", {{"name", "Un"}}}}), "stok kalemi bulunamadi: 1");
}

TEST_F(StockCommands, ACountAnswersALinePerKnownItem) {
  create(Json{{"name", "Peynir"}, {"qty_on_hand", 10}, {"unit_cost_cents", 250}});
  testing::insert_stock_item(*lock(), {"Safran", 0.126});  // grams left by sales
  // Item 99 doesn't exist and is passed over without failing the rest. For item 1 the difference
  // is 8 - 10 = -2, and the reason WASTE prices it at 2 * 250 = 500 cents. Safran is counted
  // without a reason and gets no waste.
  EXPECT_EQ(call("pos_stock_count_finalize", Json{{"lines",
                                                   {{{"stock_item_id", 1}, {"counted_qty", 8}, {"reason", "WASTE"}},
                                                    {{"stock_item_id", 99}, {"counted_qty", 1}},
                                                    {{"stock_item_id", 2}, {"counted_qty", 0}}}}}),
            R"([{"stock_item_id":1,"system_qty":10.0,"counted_qty":8.0,"diff":-2.0,"waste_cents":500},)"
            R"({"stock_item_id":2,"system_qty":0.126,"counted_qty":0.0,"diff":-0.126,"waste_cents":0}])");
  // The reason sent with a line doesn't reach the ledger, which says count_adjustment for both.
  // Safran has no opening row because it was inserted directly.
  EXPECT_EQ(ledger(), (Strings{"1 10 opening", "1 -2 count_adjustment", "2 -0.126 count_adjustment"}));
  EXPECT_EQ(value("pos_stock_list")[1]["qty_on_hand"], 0.0);  // the empty shelf is recorded as empty
  // Positions in messages count from one, so the first array element is "1. öğe".
  EXPECT_EQ(error("pos_stock_count_finalize", Json{{"lines", {{{"stock_item_id", 1}}}}}),
            "`pos_stock_count_finalize` komutunun `lines` değeri geçersiz: 1. öğe: `counted_qty` alanı eksik");
}

TEST_F(StockCommands, RecipesAreReadAndReplaced) {
  testing::insert_menu_item(*lock(), 7, "Lahmacun");
  for (const char* name : {"Un", "Su", "Tuz", "Kıyma"}) testing::insert_stock_item(*lock(), {.name = name});
  // Sent as 4 then 2 and answered as 2 then 4. By name Kıyma would come before Su, so the answer
  // is sorted by item id.
  Json lines = {{{"stock_item_id", 4}, {"qty_per_unit", 1.5}}, {{"stock_item_id", 2}, {"qty_per_unit", 0.25}}};
  EXPECT_EQ(call("pos_recipe_set", Json{{"menuItemId", 7}, {"lines", lines}}),
            R"([{"stock_item_id":2,"qty_per_unit":0.25},{"stock_item_id":4,"qty_per_unit":1.5}])");
  EXPECT_EQ(call("pos_recipe_set", Json{{"menuItemId", 7}, {"lines", {{{"stock_item_id", 2}, {"qty_per_unit", 2}}}}}),
            R"([{"stock_item_id":2,"qty_per_unit":2.0}])");
  // Replacing keeps the dropped line as a row with its old quantity, marked by the dash, although
  // the command no longer returns it. The kept line ends one revision higher than the dropped one.
  EXPECT_EQ(testing::recipe_state(*lock(), 7), (Strings{"2 2 rev3", "4 1.5 rev2 -"}));
  // An empty list is a valid way to clear a recipe.
  EXPECT_EQ(call("pos_recipe_set", Json{{"menuItemId", 7}, {"lines", Json::array()}}), "[]");
  EXPECT_EQ(call("pos_recipe_get", Json{{"menuItemId", 7}}), "[]");
  EXPECT_EQ(error("pos_recipe_set", Json{{"menuItemId", 7}, {"lines", {{{"stock_item_id", 2}}}}}),
            "`pos_recipe_set` komutunun `lines` değeri geçersiz: 1. öğe: `qty_per_unit` alanı eksik");
}

TEST_F(StockCommands, WritesNeedAManagerAndTheStockCapabilityReadsNeither) {
  // No staff exist yet, so this write passes without a login. One in stock against a threshold of
  // 2 also gives the low list something to show later.
  create(Json{{"name", "Un"}, {"qty_on_hand", 1}, {"low_threshold", 2}});
  ASSERT_TRUE(pos::meta_set(*lock(), "cap_stock", "0"));
  const std::string off = "Bu işlem için yetkiniz yok (stok yönetimi kapalı)";
  EXPECT_EQ(error("pos_stock_create", Json{{"input", {{"name", "Su"}}}}), off);
  EXPECT_EQ(error("pos_stock_adjust", Json{{"id", 1}, {"delta", 1}, {"reason", ""}}), off);
  EXPECT_EQ(error("pos_stock_count_finalize", Json{{"lines", Json::array()}}), off);
  // Menu item 7 isn't in the store, yet the answer is about the capability, so that check comes
  // before the lookup.
  EXPECT_EQ(error("pos_recipe_set", Json{{"menuItemId", 7}, {"lines", Json::array()}}), off);
  EXPECT_EQ(value("pos_stock_list").size(), 1u);
  EXPECT_EQ(value("pos_stock_low").size(), 1u);
  EXPECT_EQ(call("pos_recipe_get", Json{{"menuItemId", 7}}), "[]");
  ASSERT_TRUE(pos::meta_set(*lock(), "cap_stock", "1"));

  testing::CheapPinHashing cheap;
  // From the first staff row on, writes ask for a manager. Inserting the row directly leaves
  // nobody logged in, which gives the first of the two refusals; the cashier's login gives the
  // second.
  std::int64_t ali = testing::insert_staff_row(*lock(), "Ali", "kasiyer", pos::pin_hash_new("1111").value());
  EXPECT_EQ(error("pos_stock_delete", Json{{"id", 1}}), "önce yönetici PIN'i ile giriş yapın");
  ASSERT_TRUE(pos::staff_login(*lock(), ali, "1111"));
  EXPECT_EQ(error("pos_stock_update", Json{{"id", 1}, {"input", {{"name", "Un"}}}}),
            "bu işlem için yönetici yetkisi gerekir");
  EXPECT_EQ(error("pos_stock_import_commit", Json{{"path", csv("stok.csv", "ad\nUn\n")}}),
            "bu işlem için yönetici yetkisi gerekir");
  // A preview writes nothing, so the cashier may run it on the file whose commit was just refused.
  // It reports an update because Un is already in stock.
  EXPECT_EQ(value("pos_stock_import_preview", Json{{"path", csv("stok.csv", "ad\nUn\n")}})["totals"]["update"], 1);
  EXPECT_EQ(ledger(), Strings{"1 1 opening"});
}

TEST_F(StockCommands, ImportsReadOnlyFilesInTheAllowedDirectories) {
  testing::insert_menu_item(*lock(), 5, "Lahmacun");
  std::string stock = csv("stok.csv", "Ad,Birim,Miktar,Min\nUn,kg,\"12,5\",2\n");
  EXPECT_EQ(call("pos_stock_import_preview", Json{{"path", stock}}),
            R"({"rows":[{"row_no":2,"action":"create","resolved":"Yeni 'Un' | birim=kg miktar=12.5 min=2",)"
            R"("raw":{"ad":"Un","birim":"kg","miktar":"12,5","min":"2"}}],"errors":[],)"
            R"("totals":{"create":1,"update":0,"skip":0}})");
  EXPECT_EQ(call("pos_stock_import_commit", Json{{"path", stock}}), R"({"create":1,"update":0,"skip":0})");
  // This relies on the commit above having created Un. The file says "un", so the item is matched
  // without regard to case.
  std::string recipe = csv("recete.csv", "urun,stok,miktar\nLahmacun,un,0.12\n");
  EXPECT_EQ(value("pos_recipe_import_preview", Json{{"path", recipe}})["rows"][0]["resolved"],
            "'Lahmacun' reçetesine 'un' x0.12 eklenecek");
  EXPECT_EQ(call("pos_recipe_import_commit", Json{{"path", recipe}}), R"({"create":1,"update":0,"skip":0})");
  EXPECT_EQ(call("pos_recipe_get", Json{{"menuItemId", 5}}), R"([{"stock_item_id":1,"qty_per_unit":0.12}])");

  testing::write_text(home.home() / "disari.csv", "ad\nUn\n");
  // The link's own path is inside an allowed directory but its target isn't. Checking the path as
  // written would let it through.
  fs::create_symlink(home.home() / "disari.csv", config::config_dir() / "kisayol.csv");
  for (const char* command : {"pos_stock_import_preview", "pos_stock_import_commit", "pos_recipe_import_preview",
                              "pos_recipe_import_commit"}) {
    EXPECT_EQ(error(command, Json{{"path", (home.home() / "disari.csv").string()}}), kOutside) << command;
    EXPECT_EQ(error(command, Json{{"path", (config::config_dir() / "kisayol.csv").string()}}), kOutside) << command;
  }
  // A missing file in an allowed directory gets the system's error, not the message about
  // directories.
  EXPECT_EQ(error("pos_stock_import_preview", Json{{"path", (config::config_dir() / "yok.csv").string()}}),
            "dosya bulunamadı: böyle bir dosya ya da dizin yok (sistem hata kodu 2)");
  EXPECT_EQ(error("pos_stock_import_preview", Json{{"path", 5}}),
            "`pos_stock_import_preview` komutunun `path` değeri geçersiz: metin bekleniyordu, tam sayı 5 geldi");
}

// The order matters where these run in sequence: the stock commit creates the item that the recipe
// commands then look up. The name prefix also decides which file a command is given.
constexpr const char* kImports[] = {"pos_stock_import_preview", "pos_stock_import_commit", "pos_recipe_import_preview",
                                    "pos_recipe_import_commit"};

TEST_F(StockCommands, ImportsReadTheirFileWithTheLockReleased) {
  testing::insert_menu_item(*lock(), 5, "Lahmacun");
  std::string stock = csv("stok.csv", "ad\nUn\n");
  std::string recipe = csv("recete.csv", "urun,stok,miktar\nLahmacun,Un,1\n");
  // Once the file is read, split and checked, and before the writes, another command is answered.
  Strings answered;
  ctx.import_file_checked = [&] {
    // The lock obtained by the probe is released at the end of this statement, before call needs
    // it. Trying first turns a held lock into a visible answer.
    bool free = ctx.db->try_lock().has_value();
    answered.push_back(free ? call("pos_pin_required") : "lock held");
  };
  for (const char* command : kImports) {
    std::string path = std::string_view(command).starts_with("pos_stock") ? stock : recipe;
    EXPECT_TRUE(answer(command, Json{{"path", path}})) << command;
  }
  // One "false" per command, so previews reach the hook as well as commits. The PIN isn't required
  // because there are no staff.
  EXPECT_EQ(answered, Strings(4, "false"));
  EXPECT_EQ(call("pos_recipe_get", Json{{"menuItemId", 5}}), R"([{"stock_item_id":1,"qty_per_unit":1.0}])");
}

TEST_F(StockCommands, ImportsRefuseTheProgramsOwnFilesAndWhatIsNoCsvText) {
  // The second backup directory may be any directory, the data directory with the device binding too.
  ASSERT_TRUE(pos::meta_set(*lock(), "backup_extra_dir", config::data_dir().string()));
  fs::path db = config::db_path();
  fs::create_symlink(config::config_file_path(), config::config_dir() / "ayar.csv");
  // The list covers the database with its SQLite side files, the settings, the device's token and
  // install id, and a link with a harmless .csv name. The settings file comes before the link to
  // it, so by then the target exists.
  for (const fs::path& own : {db, fs::path(db.string() + "-wal"), fs::path(db.string() + "-shm"),
                              config::config_file_path(), config::device_token_fallback_path(),
                              config::device_binding_dir() / "install_id.local", config::config_dir() / "ayar.csv"}) {
    // Files already there, such as the open database, are left untouched.
    if (!fs::exists(own)) testing::write_text(own, "ad\nUn\n");  // even when it reads as a stock list
    for (const char* command : kImports) {
      EXPECT_EQ(error(command, Json{{"path", own.string()}}), "bu dosya içe aktarılamaz (uygulamanın kendi dosyası)")
          << command << " " << own;
    }
  }

  struct Case {
    std::string text, error;
  } cases[] = {
      {"Ad;Birim;Miktar\nUn;kg;5\n", "CSV ayırıcısı virgül olmalı (dosyada noktalı virgül var)"},
      {"\x89PNG\r\n\x1A\n", "CSV başlık satırı okunamadı: satır 1, alan 1: geçerli UTF-8 değil"},
      {"ad\n\"Un,5\nSu,6\n", "Satır 2: kapanmamış tırnak"},
  };
  for (const auto& c : cases) {
    std::string path = csv("liste.csv", c.text);
    for (const char* command : kImports) EXPECT_EQ(error(command, Json{{"path", path}}), c.error) << command;
  }
  // The loops included both commits, so an empty table shows that no refused file was partly
  // written.
  EXPECT_EQ(testing::count(*lock(), "SELECT COUNT(*) FROM stock_items"), 0);
}

// Which commands start a background sync: the stock writes on success, never the reads, the imports or a
// failed call.
class StockSync : public ::testing::Test {
 protected:
  // Runs one command in its own context and returns how many sync cycles it set off. Whether the
  // command succeeded isn't reported, so a case that fails unexpectedly shows up only as a wrong
  // count.
  int syncs_after(const std::string& command, Json args) {
    auto ctx = std::make_unique<AppContext>();
    ctx->db = std::make_shared<db::SharedDb>(store.shared());
    ctx->agent = std::make_shared<agent::AgentHandle>(std::make_shared<testing::NullSink>());
    // The agent gets a cloud address and a device token before the command runs; the replaced
    // sync_cycle below counts instead of contacting anything.
    config::Config c = default_agent_config();
    c.api_base = "https://bulut.example";
    c.device_token = "cihaz-anahtari";
    ctx->agent->replace_config(c);
    // Shared and atomic because a background cycle may run on another thread, and because the
    // count is read after the context is gone.
    auto calls = std::make_shared<std::atomic<int>>(0);
    ctx->sync_cycle = [calls](db::SharedDb&, const config::Config&) -> Status {
      ++*calls;
      return {};
    };
    auto [slot, future] = answer_future();
    invoke_command(table, *ctx, CommandCall{command, std::move(args), std::move(slot)});
    // Waits for the command's reply, which can arrive before a sync it started has run. Reading
    // the counter right here could miss that cycle.
    future.get();
    ctx.reset();  // waits for what the command started
    return calls->load();
  }

  testing::ScopedClock clock{testing::test_instant()};
  // Members are built in this order and destroyed in reverse, so the temporary home outlasts the
  // store.
  testing::TempHome home;
  testing::TestStore store;
  const CommandTable table = build_command_table();
};

TEST_F(StockSync, OnlySuccessfulWritesStartOne) {
  testing::write_text(config::config_dir() / "stok.csv", "ad\nUn\n");
  std::string file = (config::config_dir() / "stok.csv").string();
  testing::insert_menu_item(*store.lock(), 7, "Lahmacun");
  // The cases form one story on a single store and can't be reordered freely. Item 1 starts at 1,
  // is edited to 2 and adjusted to 3, so -9 fails; its first delete succeeds and the second finds
  // nothing. An empty count and an empty recipe still succeed and sync, while menu item 8 doesn't
  // exist. The import commit changes stock but is expected to start no sync.
  struct Case {
    std::string command;
    Json args;
    int syncs;
  } cases[] = {
      {"pos_stock_create", Json{{"input", {{"name", "Un"}, {"qty_on_hand", 1}}}}, 1},
      {"pos_stock_create", Json{{"input", {{"name", " "}}}}, 0},
      {"pos_stock_update", Json{{"id", 1}, {"input", {{"name", "Un"}, {"qty_on_hand", 2}}}}, 1},
      {"pos_stock_adjust", Json{{"id", 1}, {"delta", 1}, {"reason", ""}}, 1},
      {"pos_stock_adjust", Json{{"id", 1}, {"delta", -9}, {"reason", ""}}, 0},
      {"pos_stock_count_finalize", Json{{"lines", Json::array()}}, 1},
      {"pos_recipe_set", Json{{"menuItemId", 7}, {"lines", Json::array()}}, 1},
      {"pos_recipe_set", Json{{"menuItemId", 8}, {"lines", Json::array()}}, 0},
      {"pos_stock_list", Json::object(), 0},
      {"pos_stock_low", Json::object(), 0},
      {"pos_recipe_get", Json{{"menuItemId", 7}}, 0},
      {"pos_stock_import_preview", Json{{"path", file}}, 0},
      {"pos_stock_import_commit", Json{{"path", file}}, 0},
      {"pos_stock_delete", Json{{"id", 1}}, 1},
      {"pos_stock_delete", Json{{"id", 1}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(syncs_after(c.command, c.args), c.syncs) << c.command << " " << c.args;
}

}  // namespace
}  // namespace morvika::app
