#include "util/csv.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace morvika {
namespace {

namespace fs = std::filesystem;

// A table as text: the headers, then each row's entries "key=cell" in header order, rows separated by " | ".
std::string describe(const CsvTable& t) {
  std::string out;
  for (const auto& h : t.headers) out += (out.empty() ? "" : ",") + h;
  for (const auto& row : t.rows) {
    out += " |";
    for (const auto& [k, v] : row.entries()) out += " " + std::string(k) + "=" + std::string(v);
  }
  return out;
}

std::string read_text(std::string_view text) {
  auto t = csv_table_from_text(text);
  return t ? describe(*t) : "err " + t.error().chain();
}

TEST(Csv, ReadsTheFixedDialect) {
  struct Case {
    std::string text, table;
  } cases[] = {
      {"ad,birim\nUn,kg\n", "ad,birim | ad=Un birim=kg"},
      {"\xEF\xBB\xBF"
       "ad,birim\nUn,kg",
       "ad,birim | ad=Un birim=kg"},  // the byte-order mark is not part of the first header
      {"Ad;Birim;Miktar,Not\nUn;kg;5\n", "ad;birim;miktar,not | ad;birim;miktar=Un;kg;5"},  // a comma: no dialect
      {"ad,miktar,ad\nUn,5,Süt\nTuz\n", "ad,miktar,ad | ad=Süt miktar=5 | ad=Tuz"},         // the later "ad" wins
      {"ad,birim\nUn,kg,fazla,daha\nSu\n", "ad,birim | ad=Un birim=kg | ad=Su"},
      {"ad\r\nUn\rSu\r\n\r\n\nTuz", "ad | ad=Un | ad=Su | ad=Tuz"},  // CR, LF, CR LF; empty lines skipped
      {"ad,not\n\"Un, beyaz\",\"iki\nsatır \"\"tam\"\"\"\n", "ad,not | ad=Un, beyaz not=iki\nsatır \"tam\""},
      {"ad,birim\n  Un  ,\t kg \n", "ad,birim | ad=Un birim=kg"},
      {"ad,birim\n,\n   \n", "ad,birim | ad= birim= | ad="},     // commas or blanks make rows of empty cells
      {"ad\n\"Un\"lu\n", "ad | ad=Unlu"},                        // text after a closing quote
      {"ad,not\n\"Un\",\"a\tb\"\n", "ad,not | ad=Un not=a\tb"},  // a tab is text
      {"ad\nU\"n\"\n", "ad | ad=U\"n\""},                        // a quote inside a plain cell is text
      {"", ""},
      {"\n\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text), c.table) << c.text;
}

TEST(Csv, RefusesBrokenFiles) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"ad\nUn\n\"açık,1\nSu\n", "Satır 3: kapanmamış tırnak"},  // it would swallow the rest of the file
      {"ad,\"not\nUn\n", "Satır 1: kapanmamış tırnak"},
      {"ad\n\n\"a\"\"\n", "Satır 2: kapanmamış tırnak"},  // "" is a quote inside the cell, not its end
      {"ad\nU\x01n\n", "CSV satırı okunamadı: satır 2, alan 1: denetim karakteri içeremez (U+0001)"},
      {"ad\n\"a\nb\",x\x7F\n", "CSV satırı okunamadı: satır 2, alan 2: denetim karakteri içeremez (U+007F)"},
      {"ad\nUn,\xC2\x85\n", "CSV satırı okunamadı: satır 2, alan 2: denetim karakteri içeremez (U+0085)"},
      {"ad\n\x0BUn\n", "CSV satırı okunamadı: satır 2, alan 1: denetim karakteri içeremez (U+000B)"},  // even trimmed
      {std::string("SQLite format 3\0", 16),
       "CSV başlık satırı okunamadı: satır 1, alan 1: denetim karakteri içeremez (U+0000)"},
      {"Ad;Birim;Miktar\nUn;kg;5\n", "CSV ayırıcısı virgül olmalı (dosyada noktalı virgül var)"},
      {"\"Ad;Birim\"\n", "CSV ayırıcısı virgül olmalı (dosyada noktalı virgül var)"},
      {std::string(199'999, ',') + "\n", "CSV başlığı çok geniş (en fazla 64 sütun)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text), "err " + c.error) << c.text.substr(0, 40);

  std::string header = "a0";
  for (int i = 1; i < 64; ++i) header += fmt::format(",a{}", i);
  auto table = csv_table_from_text(header + "\nx\n");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->headers.size(), 64u);
  EXPECT_EQ(read_text(header + ",a64\n"), "err CSV başlığı çok geniş (en fazla 64 sütun)");

  // A FIFO or device would block the reading; only regular files are read.
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "boru.csv").c_str(), 0600), 0);
  EXPECT_TRUE(read_csv_table(dir / "boru.csv").error().chain().starts_with("CSV dosyası okunamadı: "));
}

// The check of the text runs 64 bytes at a time: characters cut by the edge of such a block are judged whole.
TEST(Csv, JudgesCharactersAcrossTheBlocksOfTheCheck) {
  struct Case {
    std::string character;
    bool readable;
  } cases[] = {
      {"ş", true},
      {"€", true},
      {"😀", true},
      {"\xC2\xA0x", true},  // two, three and four bytes; NBSP inside
      {"\xC5", false},
      {"\xC5"
       "a",
       false},
      {"\xE2\x82"
       "a",
       false},
      {"\xC2\x9F", false},
      {"\x80", false},
  };
  for (const auto& c : cases) {
    for (std::size_t at : {58u, 60u, 61u, 62u, 63u, 64u, 65u, 126u, 127u}) {
      // "ad\n" and a cell of `at` - 3 bytes put the character at byte `at` of the text.
      std::string text = "ad\n" + std::string(at - 3, 'a') + c.character + "b\n";
      auto table = csv_table_from_text(text);
      EXPECT_EQ(table.has_value(), c.readable) << c.character << " at " << at;
      if (table) {
        EXPECT_EQ(table->rows[0].find("ad"), std::string(at - 3, 'a') + c.character + "b");
      }
      // The same character as the very last byte of the text.
      text = "ad\n" + std::string(at - 3, 'a') + c.character;
      EXPECT_EQ(csv_table_from_text(text).has_value(), c.readable) << c.character << " ending at " << at;
    }
  }
}

TEST(Csv, RefusesTextThatIsNotUtf8) {
  EXPECT_EQ(read_text("ad,\xFF\n"), "err CSV başlık satırı okunamadı: satır 1, alan 2: geçerli UTF-8 değil");
  EXPECT_EQ(read_text("ad\nUn\n\"a\nb\",x\n\xC3\n"), "err CSV satırı okunamadı: satır 5, alan 1: geçerli UTF-8 değil");
  // Cells past the headers are checked too, though they are dropped.
  EXPECT_EQ(read_text("ad\nUn,\xED\xA0\x80\n"), "err CSV satırı okunamadı: satır 2, alan 2: geçerli UTF-8 değil");
}

TEST(Csv, ReadsFilesUpToTheSizeLimit) {
  testing::TempDir dir;
  // Header, then rows of 63 bytes and a newline, topped up to the exact size.
  std::string text = "ad,miktar\n";
  while (text.size() + 64 <= kCsvMaxBytes) text += std::string(60, 'x') + ",12\n";
  text += std::string(kCsvMaxBytes - text.size(), 'y');
  ASSERT_EQ(text.size(), kCsvMaxBytes);
  testing::write_text(dir / "tam.csv", text);
  auto table = read_csv_table(dir / "tam.csv");
  ASSERT_TRUE(table) << table.error().chain();
  EXPECT_EQ(table->rows.size(), (kCsvMaxBytes - 10) / 64 + 1);
  EXPECT_EQ(table->rows.back().find("ad"), std::string(kCsvMaxBytes - 10 - (table->rows.size() - 1) * 64, 'y'));

  testing::write_text(dir / "buyuk.csv", text + "\n");
  EXPECT_EQ(read_csv_table(dir / "buyuk.csv").error().chain(),
            "Dosya çok büyük (10MB üst sınır) — daha küçük bir dosyaya bölün");
  EXPECT_EQ(read_csv_table(dir / "yok.csv").error().chain(),
            "CSV dosyası okunamadı: " + (dir / "yok.csv").string() +
                ": böyle bir dosya ya da dizin yok (sistem hata kodu 2)");
  fs::create_directory(dir / "klasor.csv");
  EXPECT_TRUE(read_csv_table(dir / "klasor.csv").error().chain().starts_with("CSV dosyası okunamadı: "));
}

TEST(Csv, HeadersAreFoldedTheSameInEveryLocale) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Stok Adı", "stok_adi"},
      {"Min-Uyarı", "min_uyari"},
      {"MENÜ ÜRÜN", "menu_urun"},
      {"ISIM", "isim"},
      {"İSİM", "i\xCC\x87si\xCC\x87m"},  // the dot of İ stays: matches no accepted name
      {"Stok-Adı", "stok_adi"},
      {"  ÇÖÜĞŞ  ", "cougs"},
      {"Şişe.Sayısı\tâ", "sise.sayisi\tâ"},
      {"Kâğıt Îmâ Ûç", "kâgit_îmâ_ûc"},
      {"ΟΔΟΣ ΣΑ", "οδο\u03C2_σα"},  // a final sigma ends a word
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_csv_header(c.in), c.out) << c.in;
}

TEST(Csv, ColumnTakesTheFirstAcceptedHeaderTheRowHas) {
  CsvRow row = CsvRow::of({{"isim", "Un"}, {"ad", ""}, {"birim", "kg"}});
  EXPECT_EQ(csv_column(row, {"ad", "isim"}), "");
  EXPECT_EQ(csv_column(row, {"name", "isim"}), "Un");
  EXPECT_EQ(csv_column(row, {"miktar", "qty"}), std::nullopt);
}

TEST(Csv, NumberCells) {
  struct Case {
    std::string cell;
    std::string out;  // the number, or the error
  } cases[] = {
      {"3,5", "3.5"},
      {" 2 ", "2"},
      {"-0,25", "-0.25"},
      {"1e3", "1000"},
      {"-3", "-3"},
      {"", "0"},
      {"   ", "0"},
      {"+3", "sayı alanı formül içeremez: '+3'"},
      {" =SUM(A1)", "sayı alanı formül içeremez: ' =SUM(A1)'"},
      {"@x", "sayı alanı formül içeremez: '@x'"},
      {"-=1", "sayı alanı formül içeremez: '-=1'"},
      {"1 000", "geçersiz sayı: '1 000'"},
      {"1.234,5", "geçersiz sayı: '1.234,5'"},
      {"1,234.5", "geçersiz sayı: '1,234.5'"},
      {"-", "geçersiz sayı: '-'"},
      {"nan", "geçersiz sayı: 'nan'"},
      {"-inf", "geçersiz sayı: '-inf'"},
      {"Infinity", "geçersiz sayı: 'Infinity'"},
      {"1e400", "geçersiz sayı: '1e400'"},
  };
  for (const auto& c : cases) {
    auto v = parse_csv_number(c.cell);
    EXPECT_EQ(v ? fmt::format("{}", *v) : v.error().chain(), c.out) << c.cell;
  }
}

TEST(Csv, RowsWriteAsAnObjectOfTheirCells) {
  auto table = csv_table_from_text("ad,miktar,ad\nUn,5\nSu,,Tuz\n").value();
  EXPECT_EQ(to_text(JsonValue<CsvRow>::write(table.rows[0])), R"({"ad":"Un","miktar":"5"})");
  EXPECT_EQ(to_text(JsonValue<CsvRow>::write(table.rows[1])), R"({"ad":"Tuz","miktar":""})");
  auto back = JsonValue<CsvRow>::read(Json::parse(R"({"miktar":"","ad":"Tuz"})"));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, table.rows[1]);
  EXPECT_FALSE(*back == table.rows[0]);
}

}  // namespace
}  // namespace morvika
