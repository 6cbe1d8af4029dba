/*
 * Runs the portal simulator until it is told to stop: it parses the options, starts the simulator,
 * prints where it listens and sleeps until SIGINT or SIGTERM. The exit status is 0 after help or a
 * stop, 1 when the start fails and 2 for bad arguments.
 */
#include <csignal>
#include <cstdio>
#include <string>

#include "portal_sim.h"
#include "sim_options.h"

int main(int argc, char** argv) {
  CPortalSimOptions options;
  bool bHelp = false;
  std::string strError;
  if (!ParsePortalSimArgs(argc, argv, options, bHelp, strError)) {
    std::fprintf(stderr, "portal-sim: %s\n(see --help)\n", strError.c_str());
    return 2;
  }
  if (bHelp) {
    std::fputs(PORTAL_SIM_USAGE, stdout);
    return 0;
  }

  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  CPortalSim sim(options);
  if (!sim.Start(strError)) {
    std::fprintf(stderr, "portal-sim: %s\n", strError.c_str());
    return 1;
  }
  const char* pAddress = options.m_strAddress.c_str();
  std::printf("portal-sim: listening on http %s:%u\n", pAddress, sim.HttpPort());
  std::printf("portal-sim: listening on web %s:%u\n", pAddress, sim.WebPort());
  std::printf("portal-sim: listening on self-service %s:%u\n", pAddress, sim.SelfServicePort());
  std::printf("portal-sim: listening on heartbeat udp %s:%u\n", pAddress, sim.HeartbeatPort());
  if (!options.m_strProbeAddress.empty())
    std::printf("portal-sim: listening on probe %s:%u\n", options.m_strProbeAddress.c_str(),
                sim.ProbePort());
  // Into a pipe or file stdout is fully buffered, so a reader waiting for these lines would
  // otherwise get nothing yet.
  std::fflush(stdout);

  int nSignal = 0;
  // A stop signal that arrived during Start is still pending and ends this wait at once.
  sigwait(&stopSignals, &nSignal);
  sim.Stop();
  return 0;
}
