// A printer on TCP (port 9100 by default). Every write and every probe makes its own connection: nothing
// survives a call, so a printer that was switched off and on again is simply reached the next time. Calls
// are made one at a time (the print path serialises every print).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "printer/printer.hpp"
#include "printer/transport_limits.hpp"

namespace morvika::printer {

class NetworkPrinter final : public Printer {
 public:
  NetworkPrinter(std::string address, std::uint16_t port, NetworkLimits limits = {});
  ~NetworkPrinter() override;

  // Connects, writes every byte, shuts the connection down for writing and closes it.
  Status write(std::span<const std::uint8_t> bytes) override;
  // Connects, sends DLE EOT 1 and waits briefly for one status byte. Only the connection decides the
  // outcome: many printers never answer the status request.
  Status probe() override;
  std::string_view kind() const override { return "network"; }

  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }

 private:
  std::string address_;
  std::uint16_t port_;
  NetworkLimits limits_;
};

}  // namespace morvika::printer
