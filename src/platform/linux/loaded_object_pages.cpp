#include "platform/linux/loaded_object_pages.h"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

int AddObject(dl_phdr_info* pInfo, size_t, void* pData) {
  static_cast<CLoadedObjects*>(pData)->push_back(pInfo->dlpi_addr);
  return 0;
}

// An object with text relocations has had its code written by the loader.
bool HasTextRelocations(const dl_phdr_info& info) {
  for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info.dlpi_phdr[i];
    if (header.p_type != PT_DYNAMIC) continue;
    const auto* pEntry = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + header.p_vaddr);
    for (; pEntry->d_tag != DT_NULL; ++pEntry) {
      if (pEntry->d_tag == DT_TEXTREL) return true;
      if (pEntry->d_tag == DT_FLAGS && (pEntry->d_un.d_val & DF_TEXTREL) != 0) return true;
    }
  }
  return false;
}

// Runs under the loader's lock, so no object listed here is unmapped (and
// its addresses reused) while its pages are released.
int ReleaseObject(dl_phdr_info* pInfo, size_t, void* pData) {
  const auto& earlier = *static_cast<const CLoadedObjects*>(pData);
  if (std::find(earlier.begin(), earlier.end(), pInfo->dlpi_addr) != earlier.end()) return 0;
  if (HasTextRelocations(*pInfo)) return 0;
  const auto nPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The ranges first: the program headers lie in the first of them, and
  // reading them after its release would bring it back.
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
  for (ElfW(Half) i = 0; i < pInfo->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = pInfo->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0) continue;
    // Only whole pages of the segment's file bytes: a page it shares with
    // a writable neighbour is left alone.
    const uintptr_t nStart = (pInfo->dlpi_addr + header.p_vaddr + nPage - 1) & ~(nPage - 1);
    const uintptr_t nEnd = (pInfo->dlpi_addr + header.p_vaddr + header.p_filesz) & ~(nPage - 1);
    if (nEnd > nStart) ranges.emplace_back(nStart, nEnd - nStart);
  }
  for (const auto& [nStart, nLength] : ranges)
    madvise(reinterpret_cast<void*>(nStart), nLength, MADV_DONTNEED);
  return 0;
}

}  // namespace

CLoadedObjects ListLoadedObjects() {
  CLoadedObjects objects;
  dl_iterate_phdr(AddObject, &objects);
  return objects;
}

void ReleaseReadOnlyPages(const CLoadedObjects& earlier) {
  dl_iterate_phdr(ReleaseObject, const_cast<CLoadedObjects*>(&earlier));
}
