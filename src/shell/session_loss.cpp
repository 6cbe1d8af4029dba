/*
 * Maps each loss to its words; the last return covers a value cast from a number that names no
 * enumerator.
 */
#include "shell/session_loss.h"

std::string SessionLossText(ESessionLoss loss) {
  switch (loss) {
    case ESessionLoss::Link:
      return "Connection lost: the network went away.";
    case ESessionLoss::Connectivity:
      return "Connection lost: the portal asks for a login again.";
    case ESessionLoss::Resume:
      return "Connection lost: the computer was asleep.";
  }
  return "Connection lost.";
}
