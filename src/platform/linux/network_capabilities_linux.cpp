/*
 * Narrows the Linux capabilities of the calling thread, in three degrees: down to the network
 * ones, down to none, or network ones kept ready for a helper but not in effect. Each entry point
 * works out complete sets and writes them with one capset call. Fail builds its text from errno,
 * so it has to follow the failed call directly.
 */
#include "platform/linux/network_capabilities_linux.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

// Capability numbers are bit positions: 13 for CAP_NET_RAW and 12 for CAP_NET_ADMIN give the mask
// 0x3000.
constexpr uint64_t NETWORK_CAPABILITIES = 1ull << CAP_NET_RAW | 1ull << CAP_NET_ADMIN;

struct CCapabilitySets {
  uint64_t nEffective = 0;
  uint64_t nPermitted = 0;
  uint64_t nInheritable = 0;
};

// The raw system calls rather than libcap: no library for three calls, and
// they act on the calling thread only.
bool ReadCapabilities(CCapabilitySets& sets) {
  // Pid 0 in the header means the calling thread.
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  // The kernel splits each set into two 32-bit words; capability 40, for instance, is bit 8 of the
  // second word.
  const auto join = [](uint32_t dwLow, uint32_t dwHigh) {
    return static_cast<uint64_t>(dwHigh) << 32 | dwLow;
  };
  sets.nEffective = join(data[0].effective, data[1].effective);
  sets.nPermitted = join(data[0].permitted, data[1].permitted);
  sets.nInheritable = join(data[0].inheritable, data[1].inheritable);
  return true;
}

bool WriteCapabilities(const CCapabilitySets& sets) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) {
    // The shift is 0 for the low word and 32 for the high one, and the cast cuts off the rest.
    data[i].effective = static_cast<uint32_t>(sets.nEffective >> (32 * i));
    data[i].permitted = static_cast<uint32_t>(sets.nPermitted >> (32 * i));
    data[i].inheritable = static_cast<uint32_t>(sets.nInheritable >> (32 * i));
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// Takes every capability but NETWORK_CAPABILITIES out of the bounding set;
// needs CAP_SETPCAP effective.
bool ShrinkBoundingSet() {
  // 64 is the width of the masks; the loop normally ends earlier, when the kernel answers EINVAL
  // for a number it does not know.
  for (int nCapability = 0; nCapability < 64; ++nCapability) {
    if (NETWORK_CAPABILITIES >> nCapability & 1) continue;
    const int nHeld = prctl(PR_CAPBSET_READ, nCapability, 0, 0, 0);
    if (nHeld < 0) return errno == EINVAL;  // past the kernel's last capability
    if (nHeld == 1 && prctl(PR_CAPBSET_DROP, nCapability, 0, 0, 0) != 0) return false;
  }
  return true;
}

bool Fail(const char* pszWhat, std::string& strError) {
  strError = std::string(pszWhat) + ": " + std::error_code(errno, std::system_category()).message();
  return false;
}

}  // namespace

bool KeepOnlyNetworkCapabilities(std::string& strError) {
  CCapabilitySets sets;
  if (!ReadCapabilities(sets)) return Fail("cannot read its capabilities", strError);
  constexpr uint64_t SETPCAP = 1ull << CAP_SETPCAP;
  // Dropping from the bounding set needs CAP_SETPCAP in effect, so it is raised here and must come
  // before the final write, which removes it. A thread that is not permitted it skips this step.
  if (sets.nPermitted & SETPCAP) {
    sets.nEffective |= SETPCAP;
    if (!WriteCapabilities(sets) || !ShrinkBoundingSet())
      return Fail("cannot limit its bounding set", strError);
  }
  // Kernels before 4.3 have no ambient set, and so nothing to clear.
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
    return Fail("cannot clear its ambient capabilities", strError);
  // capset cannot add to the permitted set, so only what is already held is asked for: with
  // CAP_NET_RAW alone, nKept is 0x2000.
  const uint64_t nKept = sets.nPermitted & NETWORK_CAPABILITIES;
  if (!WriteCapabilities({nKept, nKept, 0})) return Fail("cannot drop its capabilities", strError);
  // From here on, running a set-user-ID program or one with file capabilities grants nothing
  // extra; the setting cannot be undone.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return Fail("cannot set no-new-privs", strError);
  return true;
}

// Other threads keep their capabilities. With the permitted set empty too, this thread cannot
// raise any again.
bool DropThreadCapabilities(std::string& strError) {
  if (!WriteCapabilities({})) return Fail("cannot drop the capture's capabilities", strError);
  return true;
}

bool KeepNetworkCapabilitiesForHelper(std::string& strError) {
  CCapabilitySets sets;
  if (!ReadCapabilities(sets)) return Fail("cannot read its capabilities", strError);
  // The empty effective set keeps this thread from using the capabilities itself. They stay in
  // both other sets because the kernel keeps an ambient capability, which passes to an executed
  // program, only while it is permitted and inheritable.
  if (!WriteCapabilities(
          {0, sets.nPermitted & NETWORK_CAPABILITIES, sets.nInheritable & NETWORK_CAPABILITIES}))
    return Fail("cannot drop its capabilities", strError);
  return true;
}
