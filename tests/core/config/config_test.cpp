/*
 * Checks how a configuration is read, normalised and saved while its device token is kept outside
 * the file, in a token store. The file tests use a temporary home and a fake store, and load()
 * writes a text to the config path and reads it back. Saving writes JSON without the token and
 * stores the token together with its address; loading hands it out only when the file still names
 * that address. The remaining tests cover the address rules and the stored token text without a
 * file.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>

#include "config/paths.hpp"
#include "support/fake_token_store.hpp"
#include "support/temp_dir.hpp"

namespace morvika::config {
namespace {

using morvika::testing::read_text;
using morvika::testing::write_text;

class ConfigFile : public ::testing::Test {
 protected:
  morvika::testing::TempHome home;
  morvika::testing::ScopedTokenStore tokens;
  // The Result carries a read or parse error, the optional inside it a missing file. Since this
  // helper writes the file first, the test for a missing file calls load_config_file() directly.
  Result<std::optional<Config>> load(const std::string& text) {
    write_text(config_file_path(), text);
    return load_config_file();
  }
};

TEST_F(ConfigFile, MinimalFileLoadsWithEveryDefault) {
  // The first value() unwraps the Result and the second the optional; either throws if it is
  // empty, which fails the test.
  Config c = load(R"({"api_base":"https://x.example","printer":{"type":"dry_run"}})").value().value();
  EXPECT_EQ(c.target, "kitchen");
  EXPECT_EQ(c.poll_interval_ms, 2000u);
  EXPECT_EQ(c.heartbeat_interval_ms, 30000u);
  EXPECT_EQ(c.charset, "PC857");
  EXPECT_EQ(c.width, 48u);
  EXPECT_FALSE(c.dry_run);
  EXPECT_FALSE(c.paused);
  EXPECT_FALSE(c.tenant_id.has_value());
  EXPECT_EQ(c.printer.port, 9100);
  EXPECT_FALSE(c.printer.address || c.printer.vid || c.printer.pid);
  ASSERT_EQ(c.printers.size(), 1u);
  // Without a printer list, the single printer becomes one entry under the configured target,
  // marked as default.
  EXPECT_EQ(c.printers[0], (PrinterEntry{"kitchen", std::nullopt, true, c.printer}));
  EXPECT_EQ(c.device_token, "");
}

TEST_F(ConfigFile, NormalisesIntervalsWidthAndAddress) {
  Config c = load(R"({"api_base":"  https://x.example///  ","printer":{"type":"network","address":"10.0.0.9"},
                      "poll_interval_ms":100,"heartbeat_interval_ms":1,"width":0,"tenant_id":-4})")
                 .value()
                 .value();
  EXPECT_EQ(c.api_base, "https://x.example");
  // The poll interval has a lower limit, so 100 is raised to 500. The heartbeat interval of 1
  // below passes unchanged.
  EXPECT_EQ(c.poll_interval_ms, 500u);
  EXPECT_EQ(c.heartbeat_interval_ms, 1u);
  // A width of 0 is replaced by the default of 48.
  EXPECT_EQ(c.width, 48u);
  EXPECT_EQ(c.tenant_id, -4);
}

// A missing file is a success with an empty optional; if it were reported as an error, value()
// would throw here.
TEST_F(ConfigFile, MissingFileIsNoConfiguration) { EXPECT_FALSE(load_config_file().value().has_value()); }

TEST_F(ConfigFile, ReadingErrorsNameTheFileAndTheCause) {
  std::string path = config_file_path().string();
  // A wrong JSON type and a number out of range get different messages: "5" is a string where an
  // i64 is expected, 70000 is above 65535, the largest u16, and -1 does not fit an unsigned type.
  // A repeated key is refused rather than letting one of its values win.
  struct Case {
    const char* text;
    std::string error;
  } cases[] = {
      {R"({"api_base":"a","api_base":"b","printer":{"type":"usb"}})",
       "config json parse hatasi: " + path + ": duplicate field `api_base`"},
      {R"({"printer":{"type":"usb"}})", "config json parse hatasi: " + path + ": missing field `api_base`"},
      {R"({"api_base":"a","printer":{"type":"usb"},"tenant_id":"5"})",
       "config json parse hatasi: " + path + ": invalid type: string \"5\", expected i64"},
      {R"({"api_base":"a","printer":{"type":"usb","port":70000}})",
       "config json parse hatasi: " + path + ": invalid value: integer `70000`, expected u16"},
      {R"({"api_base":"a","printer":{"type":"usb"},"poll_interval_ms":-1})",
       "config json parse hatasi: " + path + ": invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    auto r = load(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().chain(), c.error);
  }
  auto syntax = load("{\"api_base\": ");
  ASSERT_FALSE(syntax.has_value());
  // Just the start is compared, which leaves the parser's wording after the line number open.
  EXPECT_TRUE(syntax.error().chain().starts_with("config json parse hatasi: " + path + ": parse error at line 1"))
      << syntax.error().chain();
  // The byte 0xff cannot occur in UTF-8, so the file is reported as unreadable, not as a parse
  // error.
  auto not_utf8 = load("{\"api_base\":\"\xff\"}");
  EXPECT_TRUE(not_utf8.error().chain().starts_with("config okunamadi: " + path)) << not_utf8.error().chain();
}

TEST_F(ConfigFile, TokenComesFromTheSecretStoreAndAStoreErrorStillLoads) {
  // The token in the file differs from the stored one, so the result shows that the store wins.
  tokens->token = "tok-123";
  EXPECT_EQ(load(R"({"api_base":"https://a","printer":{"type":"usb"},"device_token":"file-token"})")
                .value()
                ->device_token,
            "tok-123");
  // A locked store does not stop the load; the configuration comes back with an empty token.
  tokens->load_error = "keyring kilitli";
  EXPECT_EQ(load_config_file().value()->device_token, "");
}

TEST_F(ConfigFile, TheTokenGoesOnlyWithTheAddressItWasGrantedFor) {
  Config paired;
  paired.api_base = "https://bulut.zelvano.example";
  paired.printer.type = "dry_run";
  paired.device_token = "jeton-1";
  ASSERT_TRUE(save_config_file(paired));
  // The stored text as saved, token and address together, for comparison after each later step.
  const std::string kept = tokens->token.value();
  // Swaps the address inside the saved file, as an edit by hand would, and loads the result.
  auto with_address = [&](std::string_view address) {
    std::string text = read_text(config_file_path());
    // The searched text is 13 characters long, so the position lands on the first character of the
    // address. It relies on the single space after the colon that saving writes.
    auto at = text.find(R"("api_base": ")") + 13;
    text.replace(at, text.find('"', at) - at, address);
    write_text(config_file_path(), text);
    return load_config_and_token().value().value();
  };

  // The trailing slash is removed before the addresses are compared, so this is still the same
  // server.
  LoadedConfig same = with_address("https://bulut.zelvano.example/");
  EXPECT_EQ(same.config.device_token, "jeton-1");
  EXPECT_FALSE(same.token_withheld);

  // Named by hand for another server, the file gets no token: the device asks to be paired again.
  LoadedConfig other = with_address("http://127.0.0.1:8123");
  EXPECT_EQ(other.config.device_token, "");
  EXPECT_FALSE(is_cloud_configured(other.config));
  // A withheld token is reported apart from one that could not be read.
  EXPECT_FALSE(other.token_unreadable);
  EXPECT_EQ(other.token_withheld,
            "config.json başka bir sunucu adresi gösteriyor (http://127.0.0.1:8123); cihaz anahtarı yalnız "
            "eşleştirildiği adrese (https://bulut.zelvano.example) gönderilir — cihazı Ayarlar → Bağlantı → "
            "Yeniden eşleştir ile yeniden eşleştirin");
  EXPECT_EQ(tokens->token, kept);
  // Even a save of the edited file keeps the token where it was granted.
  ASSERT_TRUE(save_config_file(other.config));
  EXPECT_EQ(load_config_and_token().value()->config.device_token, "");
  EXPECT_EQ(tokens->token, kept);
}

TEST_F(ConfigFile, ATokenStoredBeforeTokensWereBoundIsBoundToTheAddressItRunsOn) {
  // A bare token, with no address beside it.
  tokens->token = "eski-jeton";
  const std::string file = R"({"api_base":"https://bulut.zelvano.example","printer":{"type":"dry_run"}})";
  EXPECT_EQ(load(file).value()->device_token, "eski-jeton");
  // The first load rewrites the token together with the address in the file. The next load, with
  // another address, therefore gets an empty token.
  EXPECT_EQ(tokens->token, bound_token_text({"eski-jeton", "https://bulut.zelvano.example"}));
  EXPECT_EQ(load(R"({"api_base":"https://baska.example","printer":{"type":"dry_run"}})").value()->device_token, "");
}

TEST(StoredToken, ReadsTheAddressKeptWithTheTokenAndChecksTheToken) {
  struct Case {
    std::string stored;
    std::optional<BoundToken> read;
  };
  // Plain text is read as a token without an address, and blanks around a token are trimmed in
  // both forms. A line break inside the token makes it invalid, whether it stands in plain text or
  // comes from an escape in the JSON.
  const Case cases[] = {
      {"  eski-jeton \n", BoundToken{"eski-jeton", ""}},
      {bound_token_text({"jeton", "https://bulut.example/"}), BoundToken{"jeton", "https://bulut.example"}},
      {R"({"api_base":"http://127.0.0.1:9","token":" jeton "})", BoundToken{"jeton", "http://127.0.0.1:9"}},
      {R"({"api_base":"https://b","token":"satır\nsonu"})", std::nullopt},
      {"satır\nsonu", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = read_bound_token(c.stored);
    EXPECT_EQ(read.has_value(), c.read.has_value()) << c.stored;
    // Guards the dereference below: invalid texts have nothing to compare.
    if (read && c.read) {
      EXPECT_EQ(*read, *c.read) << c.stored;
    }
  }
}

TEST_F(ConfigFile, SaveWritesPrettyDeclaredOrderWithoutTokenAndLeavesTheCallerRecord) {
  Config c;
  c.api_base = "https://cloud.example/";
  c.printer = PrinterConfig{"usb", std::nullopt, 9100, "0x0416", "0x5011"};
  c.device_token = "  secret-token  ";
  // This copy shows that saving does not alter the caller's record, although the file gets the
  // address without its slash and a printer list.
  Config before = c;
  ASSERT_TRUE(save_config_file(c).has_value());
  EXPECT_EQ(c, before);
  // Kept with the address it goes to.
  EXPECT_EQ(tokens->token, bound_token_text({"secret-token", "https://cloud.example"}));

  std::string text = read_text(config_file_path());
  // Empty fields are written as null rather than left out, and the printer list is filled from the
  // single printer.
  EXPECT_EQ(text, R"({
  "api_base": "https://cloud.example",
  "tenant_id": null,
  "target": "kitchen",
  "printer": {
    "type": "usb",
    "address": null,
    "port": 9100,
    "vid": "0x0416",
    "pid": "0x5011"
  },
  "printers": [
    {
      "target": "kitchen",
      "label": null,
      "is_default": true,
      "config": {
        "type": "usb",
        "address": null,
        "port": 9100,
        "vid": "0x0416",
        "pid": "0x5011"
      }
    }
  ],
  "poll_interval_ms": 2000,
  "heartbeat_interval_ms": 30000,
  "charset": "PC857",
  "width": 48,
  "dry_run": false,
  "paused": false
})");
  EXPECT_EQ(text.find("secret-token"), std::string::npos);

  Config back = load_config_file().value().value();
  Config expected = before;
  // What is read back equals the normalised form of the original, not the record as it was passed
  // in.
  normalize_config(expected);
  expected.device_token = "secret-token";
  EXPECT_EQ(back, expected);
}

TEST_F(ConfigFile, SavingAnEmptyTokenLeavesTheStoredOneAlone) {
  tokens->token = "kept";
  Config c;
  c.api_base = "https://a";
  c.printer.type = "dry_run";
  ASSERT_TRUE(save_config_file(c).has_value());
  // Checked before the load below, because loading a bare token rewrites it in the store with its
  // address.
  EXPECT_EQ(tokens->stores, 0);
  EXPECT_EQ(load_config_file().value()->device_token, "kept");
}

TEST(ConfigNormalize, ApiBase) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  https://x.example///  ", "https://x.example"},
      {"http://localhost:8080/api", "http://localhost:8080/api"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://192.168.1.20", "http://192.168.1.20"},
      {"http://10.0.0.5:3000", "http://10.0.0.5:3000"},
      {"http://172.31.0.1", "http://172.31.0.1"},
      {"http://172.16.0.1", "http://172.16.0.1"},
      {"http://172.32.0.1", "https://172.32.0.1"},
      {"http://172.15.0.1", "https://172.15.0.1"},
      {"http://8.8.8.8", "https://8.8.8.8"},
      {"http://10.0.0.5.7", "https://10.0.0.5.7"},
      {"http://192.168.1.256", "https://192.168.1.256"},
      {"http://cloud.example.com/x", "https://cloud.example.com/x"},
      {"http://https://10.1.2.3", "http://https://10.1.2.3"},
      {"HTTP://10.0.0.5", "https://HTTP://10.0.0.5"},
      {"cloud.example.com:8443", "https://cloud.example.com:8443"},
      {"http:/", "https://http:"},
      {"   ", ""},
      {"///", ""},
  };
  for (auto c : cases) EXPECT_EQ(normalize_api_base(c.in), c.out) << c.in;
}

TEST(ConfigNormalize, KeepsExistingPrintersAndCloudTestNeedsBoth) {
  Config c;
  c.printers.push_back(PrinterEntry{"bar", "Bar", false, PrinterConfig{"network", "10.0.0.2", 9100, {}, {}}});
  c.target = "kitchen";
  // The list already has an entry, so none is added for "kitchen", even though no entry has that
  // target.
  normalize_config(c);
  ASSERT_EQ(c.printers.size(), 1u);
  EXPECT_EQ(c.printers[0].target, "bar");
  EXPECT_EQ(c.target, "kitchen");
  EXPECT_EQ(default_kitchen_target(), "kitchen");

  Config cloud;
  EXPECT_FALSE(is_cloud_configured(cloud));
  cloud.api_base = "https://a";
  // A token made of blanks counts as missing, and so does a blank address further down.
  cloud.device_token = "  ";
  EXPECT_FALSE(is_cloud_configured(cloud));
  cloud.device_token = "t";
  EXPECT_TRUE(is_cloud_configured(cloud));
  cloud.api_base = " ";
  EXPECT_FALSE(is_cloud_configured(cloud));
}

}  // namespace
}  // namespace morvika::config
