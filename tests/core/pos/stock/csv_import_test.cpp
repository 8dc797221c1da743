#include "pos/stock/csv_import.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

// Quantity cells of the usual form are read without the general number parser, and resolved texts write
// amounts without the general formatter: both must give exactly what the general path gives.
TEST(CsvImportNumbers, TheUsualCellsReadAndWriteAsTheGeneralPathDoes) {
  std::vector<std::string> cells = {
      "0",   "-0",     "00012", "5,07", "-5.7", "0,05",   "999999999,99", "-1000000000", "1234567890123",
      "0.1", "12,345", "5.",    ".5",   "1e3",  "-0,004", " 7 "};
  for (int n = -20000; n <= 20000; n += 7) {
    cells.push_back(std::to_string(n / 100) + "," + std::to_string(std::abs(n % 100)));
    cells.push_back((n < 0 ? "-" : "") + std::to_string(std::abs(n) / 100) + "." + std::to_string(std::abs(n) % 10));
  }
  for (const std::string& cell : cells) {
    auto general = parse_csv_number(cell);
    ASSERT_TRUE(general) << cell;
    double expected = round2(*general);
    auto read = csv_quantity(cell);
    if (std::fabs(expected) > 1e9) {
      EXPECT_FALSE(read) << cell;
      continue;
    }
    ASSERT_TRUE(read) << cell;
    EXPECT_EQ(std::signbit(*read), std::signbit(expected)) << cell;
    EXPECT_EQ(*read, expected) << cell;

    std::string written;
    append_plain_decimal(written, *read);
    EXPECT_EQ(written, format_plain_decimal(*read)) << cell;
  }
  // Values that are no whole kuruş keep the general form.
  for (double v : {0.001, -2.5e-7, 1e15 + 0.5, 1e300, -0.0}) {
    std::string written;
    append_plain_decimal(written, v);
    EXPECT_EQ(written, format_plain_decimal(v)) << v;
  }
}

}  // namespace
}  // namespace morvika::pos
