// The operating system's and the standard library's reasons for a failed call, in Turkish. Staff read what a
// command answers, and a cashier cannot act on "No such file or directory"; a technician still finds the
// system's own error number at the end of the sentence. The one place where such reasons become text.
#pragma once

#include <exception>
#include <string>
#include <system_error>

namespace morvika {

// The reason of an error number (errno) in Turkish with the number: "böyle bir dosya ya da dizin yok (sistem
// hata kodu 2)". An unknown number reads "bilinmeyen sistem hatası (sistem hata kodu {n})".
std::string os_error_text(int err);

// The same for an error code of the standard library or of the network library: the system's and the generic
// categories read as their error number does, the name lookup's categories in their own Turkish words; any
// other category reads "bilinmeyen hata ({category} {value})".
std::string error_code_text(const std::error_code& ec);

// What an exception that escaped a worker says, for an answer: the standard library's in Turkish (a system
// error by its code, memory exhausted, a broken promise; a fault of the program as "beklenmeyen program
// hatası"), any other by its own text.
std::string exception_text(const std::exception& e);

}  // namespace morvika
