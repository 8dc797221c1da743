/*
 * Turns errno values, error codes and exceptions into Turkish text. exception_text sorts an
 * exception by its type and hands a system error's code to error_code_text, which sorts it by
 * category and hands errno values to os_error_text, where kReasons is searched. The small lookups
 * for the network library's categories return empty text for a value they do not know, and
 * error_code_text then names category and value instead. No state is kept between calls.
 */
#include "util/os_error_text.hpp"

#include <fmt/format.h>
#include <netdb.h>

#include <cerrno>
#include <functional>
#include <future>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <variant>

namespace morvika {
namespace {

// The view points to a string literal, so it stays valid for the whole run and may be returned
// without a copy.
struct Reason {
  int err;
  std::string_view text;
};

// Every number the system defines, so that no reason falls back to the library's English. Where two names
// share a number (EAGAIN and EWOULDBLOCK, ENOTSUP and EOPNOTSUPP) the first entry answers.
constexpr Reason kReasons[] = {
    {EPERM, "işleme izin verilmiyor"},
    {ENOENT, "böyle bir dosya ya da dizin yok"},
    {ESRCH, "böyle bir süreç yok"},
    {EINTR, "sistem çağrısı kesildi"},
    {EIO, "giriş/çıkış hatası"},
    {ENXIO, "böyle bir aygıt ya da adres yok"},
    {E2BIG, "bağımsız değişken listesi çok uzun"},
    {ENOEXEC, "çalıştırılabilir dosya biçimi hatalı"},
    {EBADF, "geçersiz dosya tanıtıcısı"},
    {ECHILD, "alt süreç yok"},
    {EAGAIN, "kaynak geçici olarak kullanılamıyor"},
    {ENOMEM, "bellek ayrılamadı"},
    {EACCES, "erişim izni yok"},
    {EFAULT, "geçersiz bellek adresi"},
    {ENOTBLK, "blok aygıtı gerekli"},
    {EBUSY, "aygıt ya da kaynak meşgul"},
    {EEXIST, "dosya zaten var"},
    {EXDEV, "dosya sistemleri arasında bağlantı kurulamaz"},
    {ENODEV, "böyle bir aygıt yok"},
    {ENOTDIR, "bir dizin değil"},
    {EISDIR, "bir dizin"},
    {EINVAL, "geçersiz bağımsız değişken"},
    {ENFILE, "sistemde çok fazla açık dosya var"},
    {EMFILE, "çok fazla açık dosya var"},
    {ENOTTY, "aygıt bu denetim isteğini desteklemiyor"},
    {ETXTBSY, "çalışan program dosyası meşgul"},
    {EFBIG, "dosya çok büyük"},
    {ENOSPC, "aygıtta boş yer kalmadı"},
    {ESPIPE, "geçersiz konumlama"},
    {EROFS, "dosya sistemi salt okunur"},
    {EMLINK, "çok fazla bağlantı"},
    {EPIPE, "bağlantı borusu koptu"},
    {EDOM, "sayısal değer tanım aralığı dışında"},
    {ERANGE, "sayısal sonuç aralık dışında"},
    {EDEADLK, "kaynak kilitlenmesi önlendi"},
    {ENAMETOOLONG, "dosya adı çok uzun"},
    {ENOLCK, "kullanılabilir kilit yok"},
    {ENOSYS, "işlev desteklenmiyor"},
    {ENOTEMPTY, "dizin boş değil"},
    {ELOOP, "çok fazla iç içe sembolik bağlantı"},
    {ENOMSG, "istenen türde ileti yok"},
    {EIDRM, "tanımlayıcı kaldırıldı"},
    {ECHRNG, "kanal numarası aralık dışında"},
    {EL2NSYNC, "2. düzey eşzamanlı değil"},
    {EL3HLT, "3. düzey durdu"},
    {EL3RST, "3. düzey sıfırlandı"},
    {ELNRNG, "bağlantı numarası aralık dışında"},
    {EUNATCH, "protokol sürücüsü bağlı değil"},
    {ENOCSI, "kullanılabilir CSI yapısı yok"},
    {EL2HLT, "2. düzey durdu"},
    {EBADE, "geçersiz değiş tokuş"},
    {EBADR, "geçersiz istek tanımlayıcısı"},
    {EXFULL, "değiş tokuş dolu"},
    {ENOANO, "anot yok"},
    {EBADRQC, "geçersiz istek kodu"},
    {EBADSLT, "geçersiz yuva"},
    {EBFONT, "yazı tipi dosyasının biçimi hatalı"},
    {ENOSTR, "aygıt bir akış değil"},
    {ENODATA, "veri yok"},
    {ETIME, "zamanlayıcının süresi doldu"},
    {ENOSR, "akış kaynakları tükendi"},
    {ENONET, "makine ağda değil"},
    {ENOPKG, "paket kurulu değil"},
    {EREMOTE, "nesne uzak makinede"},
    {ENOLINK, "bağlantı koptu"},
    {EADV, "duyuru hatası"},
    {ESRMNT, "uzak bağlama hatası"},
    {ECOMM, "gönderirken iletişim hatası"},
    {EPROTO, "protokol hatası"},
    {EMULTIHOP, "çok atlamalı erişim denendi"},
    {EDOTDOT, "uzak dosya paylaşımına özgü hata"},
    {EBADMSG, "hatalı ileti"},
    {EOVERFLOW, "değer veri türü için çok büyük"},
    {ENOTUNIQ, "ad ağda benzersiz değil"},
    {EBADFD, "dosya tanıtıcısı hatalı durumda"},
    {EREMCHG, "uzak adres değişti"},
    {ELIBACC, "gerekli paylaşılan kitaplığa erişilemiyor"},
    {ELIBBAD, "paylaşılan kitaplık bozuk"},
    {ELIBSCN, "çalıştırılabilir dosyanın kitaplık bölümü bozuk"},
    {ELIBMAX, "çok fazla paylaşılan kitaplık bağlanmak isteniyor"},
    {ELIBEXEC, "paylaşılan kitaplık doğrudan çalıştırılamaz"},
    {EILSEQ, "geçersiz ya da eksik çok baytlı karakter"},
    {ERESTART, "kesilen sistem çağrısı yeniden başlatılmalı"},
    {ESTRPIPE, "akış borusu hatası"},
    {EUSERS, "çok fazla kullanıcı"},
    {ENOTSOCK, "soket olmayan bir tanıtıcıda soket işlemi"},
    {EDESTADDRREQ, "hedef adres gerekli"},
    {EMSGSIZE, "ileti çok uzun"},
    {EPROTOTYPE, "protokol bu soket türüne uymuyor"},
    {ENOPROTOOPT, "protokol seçeneği kullanılamıyor"},
    {EPROTONOSUPPORT, "protokol desteklenmiyor"},
    {ESOCKTNOSUPPORT, "soket türü desteklenmiyor"},
    {EOPNOTSUPP, "işlem desteklenmiyor"},
    {EPFNOSUPPORT, "protokol ailesi desteklenmiyor"},
    {EAFNOSUPPORT, "adres ailesi protokolce desteklenmiyor"},
    {EADDRINUSE, "adres zaten kullanımda"},
    {EADDRNOTAVAIL, "istenen adres atanamıyor"},
    {ENETDOWN, "ağ kapalı"},
    {ENETUNREACH, "ağa erişilemiyor"},
    {ENETRESET, "ağ sıfırlanınca bağlantı düştü"},
    {ECONNABORTED, "bağlantı bu makinede kesildi"},
    {ECONNRESET, "bağlantı karşı tarafça sıfırlandı"},
    {ENOBUFS, "ara bellek alanı kalmadı"},
    {EISCONN, "uç nokta zaten bağlı"},
    {ENOTCONN, "uç nokta bağlı değil"},
    {ESHUTDOWN, "uç nokta kapandıktan sonra gönderilemez"},
    {ETOOMANYREFS, "çok fazla başvuru"},
    {ETIMEDOUT, "bağlantı zaman aşımına uğradı"},
    {ECONNREFUSED, "bağlantı reddedildi"},
    {EHOSTDOWN, "karşı makine kapalı"},
    {EHOSTUNREACH, "karşı makineye yol yok"},
    {EALREADY, "işlem zaten sürüyor"},
    {EINPROGRESS, "işlem sürüyor"},
    {ESTALE, "dosya tanıtıcısı eskimiş"},
    {EUCLEAN, "dosya sisteminin onarılması gerekiyor"},
    {ENOTNAM, "adlandırılmış türde bir dosya değil"},
    {ENAVAIL, "kullanılabilir semafor yok"},
    {EISNAM, "adlandırılmış türde bir dosya"},
    {EREMOTEIO, "uzak giriş/çıkış hatası"},
    {EDQUOT, "disk kotası aşıldı"},
    {ENOMEDIUM, "sürücüde ortam yok"},
    {EMEDIUMTYPE, "ortam türü yanlış"},
    {ECANCELED, "işlem iptal edildi"},
    {ENOKEY, "gerekli anahtar yok"},
    {EKEYEXPIRED, "anahtarın süresi doldu"},
    {EKEYREVOKED, "anahtar geri alındı"},
    {EKEYREJECTED, "anahtar hizmet tarafından reddedildi"},
    {EOWNERDEAD, "kilidin sahibi sonlandı"},
    {ENOTRECOVERABLE, "durum kurtarılamaz"},
    {ERFKILL, "kablosuz bağlantı kapalı olduğundan işlem yapılamıyor"},
    {EHWPOISON, "bellek sayfasında donanım hatası"},
};

// Takes the first match from the front, which is what decides between two names for one number. A
// value outside the table, 0 and negative numbers among them, gets the general text, so the result
// is never empty.
std::string_view reason_of(int err) {
  for (const Reason& r : kReasons) {
    if (r.err == err) return r.text;
  }
  return "bilinmeyen sistem hatası";
}

// The name lookup's own answers (the network library's "netdb" and "addrinfo" categories).
std::string_view netdb_reason(int value) {
  // These constants come from netdb.h and have their own numbering: the same small numbers mean
  // other things as errno, so pass only values of the "asio.netdb" category.
  switch (value) {
    case HOST_NOT_FOUND: return "böyle bir ana makine adı bulunamadı";
    case TRY_AGAIN: return "ad şu an çözülemedi, biraz sonra yeniden deneyin";
    case NO_RECOVERY: return "ad sunucusunda düzeltilemeyen bir hata oluştu";
    case NO_DATA: return "bu adın adres kaydı yok";
    // Empty text means "not known here"; error_code_text tests for it, so a real reason must not
    // be empty.
    default: return {};
  }
}

std::string_view addrinfo_reason(int value) {
  // The EAI_ values are yet another numbering, apart from errno and from the netdb values above.
  switch (value) {
    case EAI_SERVICE: return "bu soket türü için böyle bir hizmet yok";
    case EAI_SOCKTYPE: return "soket türü desteklenmiyor";
    default: return {};
  }
}

std::string_view misc_reason(int value) {
  // The cases are bare numbers, as no asio header is included, and hold only within "asio.misc": 2
  // is the end of a stream here but ENOENT as an errno.
  switch (value) {
    case 1: return "zaten açık";
    case 2: return "akış sona erdi";
    case 3: return "öğe bulunamadı";
    case 4: return "tanıtıcı kümesine eklenemedi";
    default: return {};
  }
}

}  // namespace

// Does not read errno itself, so the caller must save it before another call can overwrite it. The
// sign is kept: -2 gives "bilinmeyen sistem hatası (sistem hata kodu -2)", not the text of ENOENT.
std::string os_error_text(int err) {
  return fmt::format("{} (sistem hata kodu {})", reason_of(err), err);
}

// The category is settled first, since a value alone is ambiguous. A code that holds no error is
// not singled out: a default-made one has the system category and value 0 and reads as an unknown
// system error, so call this only after a failure.
std::string error_code_text(const std::error_code& ec) {
  const std::error_category& category = ec.category();
  std::string_view name = category.name();
  // The two standard categories are compared as objects; the network library's are told by name,
  // which needs none of its headers.
  if (category == std::system_category() || category == std::generic_category() || name == "asio.system") {
    return os_error_text(ec.value());
  }
  std::string_view reason;
  std::string_view source = "ad çözümleme";
  if (name == "asio.netdb") reason = netdb_reason(ec.value());
  if (name == "asio.addrinfo") reason = addrinfo_reason(ec.value());
  if (name == "asio.misc") {
    reason = misc_reason(ec.value());
    source = "ağ kitaplığı";
  }
  // Value 2 of "asio.misc" gives "akış sona erdi (ağ kitaplığı hata kodu 2)"; value 9 has no
  // reason and goes on to "bilinmeyen hata (asio.misc 9)".
  if (!reason.empty()) return fmt::format("{} ({} hata kodu {})", reason, source, ec.value());
  // The category's name is an identifier, not a sentence: it tells a technician where to look.
  return fmt::format("bilinmeyen hata ({} {})", name, ec.value());
}

// The casts match derived types too, so their order counts: a special type must be tested before
// its base.
std::string exception_text(const std::exception& e) {
  // std::future_error derives from std::logic_error; tested later, it would read as a program
  // fault.
  if (dynamic_cast<const std::future_error*>(&e) != nullptr) return "görev sonucu alınamadı";
  // Catches std::filesystem::filesystem_error as well; only the code is used, so what its what()
  // adds, such as a path, does not reach the answer.
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) return error_code_text(system->code());
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "bellek yetmedi";
  // The standard library's and the formatter's faults of a program: their texts name its internals, in English.
  if (dynamic_cast<const std::logic_error*>(&e) != nullptr || dynamic_cast<const std::range_error*>(&e) != nullptr ||
      dynamic_cast<const std::overflow_error*>(&e) != nullptr ||
      dynamic_cast<const std::underflow_error*>(&e) != nullptr ||
      dynamic_cast<const std::bad_optional_access*>(&e) != nullptr ||
      dynamic_cast<const std::bad_variant_access*>(&e) != nullptr ||
      dynamic_cast<const std::bad_function_call*>(&e) != nullptr || dynamic_cast<const std::bad_cast*>(&e) != nullptr ||
      dynamic_cast<const fmt::format_error*>(&e) != nullptr) {
    // The children of std::runtime_error are tested one by one: testing the base itself would also
    // catch plain runtime errors, whose own text goes out below.
    return "beklenmeyen program hatası";
  }
  // Reached by a plain std::runtime_error and by other types derived straight from std::exception;
  // the text goes out unchanged, in whatever language it was written.
  return e.what();
}

}  // namespace morvika
