#pragma once

#include "platform/clock.h"

// The system's wall clock and the user's time zone (TZ, /etc/localtime).
class CSystemClock : public IClock {
 public:
  int64_t Now() const override;
  CLocalDate LocalDate(int64_t t) const override;
};
