/*
 * Checks that error numbers, library error codes and exceptions turn into Turkish text for the
 * user. Numbers of the system carry a translated sentence and the number itself, codes of other
 * libraries are told apart by their category, and exceptions by their type. The expected numbers
 * are those of Linux.
 */
#include "util/os_error_text.hpp"

#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <new>

#include "support/english_words.hpp"
#include "util/file.hpp"

namespace morvika {
namespace {

// EWOULDBLOCK is the same number as EAGAIN on Linux, so both share one sentence. 0 and 4096 have
// no sentence and show the fallback, which still names the number.
TEST(OsErrorText, TheSystemsReasonsReadInTurkishWithTheirNumber) {
  struct Case {
    int err;
    const char* text;
  } cases[] = {
      {ENOENT, "böyle bir dosya ya da dizin yok (sistem hata kodu 2)"},
      {EACCES, "erişim izni yok (sistem hata kodu 13)"},
      {EEXIST, "dosya zaten var (sistem hata kodu 17)"},
      {ENOSPC, "aygıtta boş yer kalmadı (sistem hata kodu 28)"},
      {ENAMETOOLONG, "dosya adı çok uzun (sistem hata kodu 36)"},
      {ECONNREFUSED, "bağlantı reddedildi (sistem hata kodu 111)"},
      {EWOULDBLOCK, "kaynak geçici olarak kullanılamıyor (sistem hata kodu 11)"},
      {0, "bilinmeyen sistem hatası (sistem hata kodu 0)"},
      {4096, "bilinmeyen sistem hatası (sistem hata kodu 4096)"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_error_text(c.err), c.text);
  EXPECT_EQ(os_error(ENOTDIR).chain(), "bir dizin değil (sistem hata kodu 20)");
}

// Every number the system has a sentence for has a Turkish one, so no reason falls back to the English.
TEST(OsErrorText, NoNumberTheSystemKnowsIsLeftUntranslated) {
  for (int err = 1; err < 200; ++err) {
    std::string english = std::strerror(err);
    // The C library answers numbers it has no name for with "Unknown error N"; these gaps are
    // skipped. The prefix is its English wording, so the loop relies on untranslated system
    // messages.
    if (english.starts_with("Unknown error")) continue;
    std::string turkish = os_error_text(err);
    EXPECT_FALSE(turkish.starts_with("bilinmeyen")) << err << " " << english;
    EXPECT_EQ(testing::english_word_in(turkish), "") << err << " " << turkish;
  }
}

// The category decides what a number means: 2 is a missing file among the system's codes but end
// of stream among asio's own. A category without a translation, such as that of futures, falls
// back to its name and number.
TEST(OsErrorText, ErrorCodesOfTheLibrariesReadAsTheirNumberOrTheirOwnTurkishWords) {
  // With an error code passed in, canonical() reports the missing path through it instead of
  // throwing.
  std::error_code missing;
  (void)std::filesystem::canonical("/yok/gibi/bir/yol", missing);
  ASSERT_TRUE(missing);
  EXPECT_EQ(error_code_text(missing), "böyle bir dosya ya da dizin yok (sistem hata kodu 2)");
  // This code is in the generic category, the next one in the system category; both have to read
  // as errno numbers.
  EXPECT_EQ(error_code_text(std::make_error_code(std::errc::permission_denied)),
            "erişim izni yok (sistem hata kodu 13)");
  EXPECT_EQ(error_code_text(std::error_code(EISDIR, std::system_category())), "bir dizin (sistem hata kodu 21)");
  EXPECT_EQ(error_code_text(asio::error::make_error_code(asio::error::host_not_found)),
            "böyle bir ana makine adı bulunamadı (ad çözümleme hata kodu 1)");
  EXPECT_EQ(error_code_text(asio::error::make_error_code(asio::error::eof)),
            "akış sona erdi (ağ kitaplığı hata kodu 2)");
  EXPECT_EQ(error_code_text(std::make_error_code(std::future_errc::broken_promise)), "bilinmeyen hata (future 4)");
}

// The type decides whether an exception's own text is shown. A plain runtime_error passes its
// message on, but system_error and fmt::format_error derive from it and must be recognised first,
// or their English library text would reach the user. Logic errors such as out_of_range get a
// general sentence instead.
TEST(OsErrorText, AnExceptionFromAWorkerSaysWhatFailedInTurkish) {
  EXPECT_EQ(exception_text(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
            "kaynak geçici olarak kullanılamıyor (sistem hata kodu 11)");
  EXPECT_EQ(exception_text(std::bad_alloc()), "bellek yetmedi");
  EXPECT_EQ(exception_text(std::future_error(std::future_errc::broken_promise)), "görev sonucu alınamadı");
  EXPECT_EQ(exception_text(std::out_of_range("vector::_M_range_check: __n (which is 3) >= this->size()")),
            "beklenmeyen program hatası");
  EXPECT_EQ(exception_text(std::bad_optional_access()), "beklenmeyen program hatası");
  EXPECT_EQ(exception_text(fmt::format_error("invalid format string")), "beklenmeyen program hatası");
  EXPECT_EQ(exception_text(std::runtime_error("usbfs kayboldu")), "usbfs kayboldu");
}

}  // namespace
}  // namespace morvika
