#pragma once

#include "shell/session_services.h"

// The services as this build of the client has them: the network guards
// are not built yet, so their calls do nothing.
class CClientServices : public ISessionServices {
 public:
  void RunShareChecks() override {}
  void PinGatewayArp() override {}
};
