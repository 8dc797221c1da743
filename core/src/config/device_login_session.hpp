// The application state of the device-login flow. The setup step registers it empty: no login in
// progress. The device-login commands keep the flow's progress here.
#pragma once

namespace morvika::config {

struct DeviceLoginSession {};

}  // namespace morvika::config
