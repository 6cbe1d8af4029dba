// The libcurl entry points that the portal's exchanges call, for a program
// that should not load libcurl and its TLS stack before it needs them: each
// one loads the library on the first call of any of them, from whichever
// thread, and passes the call on. Linked ahead of libcurl, these take the
// place of its own; an entry point the portal starts to call needs a line
// here, or libcurl is loaded at start again. Once the first handle is
// done, the read-only pages that loading and initialising libcurl and its
// libraries went through leave the resident set (they stay in the page
// cache): the next exchange reads back only what it runs.

// The type-checking macros of curl.h would rename the definitions below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <pthread.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/linux/loaded_object_pages.h"
#include "platform/log.h"

namespace {

struct CCurlEntries {
  CURLcode (*pfnGlobalInit)(long);
  CURL* (*pfnEasyInit)();
  CURLcode (*pfnEasySetopt)(CURL*, CURLoption, ...);
  CURLcode (*pfnEasyPerform)(CURL*);
  CURLcode (*pfnEasyGetinfo)(CURL*, CURLINFO, ...);
  void (*pfnEasyReset)(CURL*);
  void (*pfnEasyCleanup)(CURL*);
  void (*pfnFree)(void*);
  curl_slist* (*pfnSlistAppend)(curl_slist*, const char*);
  void (*pfnSlistFreeAll)(curl_slist*);
  CURLU* (*pfnUrl)();
  void (*pfnUrlCleanup)(CURLU*);
  CURLUcode (*pfnUrlGet)(CURLU*, CURLUPart, char**, unsigned int);
  CURLUcode (*pfnUrlSet)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLM* (*pfnMultiInit)();
  CURLMcode (*pfnMultiAddHandle)(CURLM*, CURL*);
  CURLMcode (*pfnMultiRemoveHandle)(CURLM*, CURL*);
  CURLMcode (*pfnMultiPerform)(CURLM*, int*);
  CURLMcode (*pfnMultiPoll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMcode (*pfnMultiWakeup)(CURLM*);
  CURLMsg* (*pfnMultiInfoRead)(CURLM*, int*);
  CURLMcode (*pfnMultiCleanup)(CURLM*);
  // What was loaded before libcurl, whose pages are not libcurl's to release.
  CLoadedObjects earlierObjects;
};

template <typename FnType>
bool Resolve(void* pLibrary, const char* pszName, FnType& pfn) {
  pfn = reinterpret_cast<FnType>(dlsym(pLibrary, pszName));
  return pfn != nullptr;
}

// Every entry or none: a library without one of them is not used at all.
CCurlEntries LoadEntries() {
  CCurlEntries entries{};
  entries.earlierObjects = ListLoadedObjects();
  // Looked up in the library's own handle, never in the program, whose
  // names these are too.
  void* pLibrary = dlopen(QUORVEL_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (pLibrary == nullptr) {
    const char* pszError = dlerror();
    Log(LogCategory::Portal, std::string("libcurl cannot be loaded: ") + (pszError ? pszError : ""),
        LogLevel::Warning);
    return entries;
  }
  const bool bAll = Resolve(pLibrary, "curl_global_init", entries.pfnGlobalInit) &&
                    Resolve(pLibrary, "curl_easy_init", entries.pfnEasyInit) &&
                    Resolve(pLibrary, "curl_easy_setopt", entries.pfnEasySetopt) &&
                    Resolve(pLibrary, "curl_easy_perform", entries.pfnEasyPerform) &&
                    Resolve(pLibrary, "curl_easy_getinfo", entries.pfnEasyGetinfo) &&
                    Resolve(pLibrary, "curl_easy_reset", entries.pfnEasyReset) &&
                    Resolve(pLibrary, "curl_easy_cleanup", entries.pfnEasyCleanup) &&
                    Resolve(pLibrary, "curl_free", entries.pfnFree) &&
                    Resolve(pLibrary, "curl_slist_append", entries.pfnSlistAppend) &&
                    Resolve(pLibrary, "curl_slist_free_all", entries.pfnSlistFreeAll) &&
                    Resolve(pLibrary, "curl_url", entries.pfnUrl) &&
                    Resolve(pLibrary, "curl_url_cleanup", entries.pfnUrlCleanup) &&
                    Resolve(pLibrary, "curl_url_get", entries.pfnUrlGet) &&
                    Resolve(pLibrary, "curl_url_set", entries.pfnUrlSet) &&
                    Resolve(pLibrary, "curl_multi_init", entries.pfnMultiInit) &&
                    Resolve(pLibrary, "curl_multi_add_handle", entries.pfnMultiAddHandle) &&
                    Resolve(pLibrary, "curl_multi_remove_handle", entries.pfnMultiRemoveHandle) &&
                    Resolve(pLibrary, "curl_multi_perform", entries.pfnMultiPerform) &&
                    Resolve(pLibrary, "curl_multi_poll", entries.pfnMultiPoll) &&
                    Resolve(pLibrary, "curl_multi_wakeup", entries.pfnMultiWakeup) &&
                    Resolve(pLibrary, "curl_multi_info_read", entries.pfnMultiInfoRead) &&
                    Resolve(pLibrary, "curl_multi_cleanup", entries.pfnMultiCleanup);
  if (!bAll) {
    Log(LogCategory::Portal, "libcurl lacks an entry point the client calls", LogLevel::Warning);
    return CCurlEntries{};
  }
  // Kept loaded to the end of the process, as a linked library would be.
  return entries;
}

const CCurlEntries& Entries() {
  static const CCurlEntries ENTRIES = LoadEntries();
  return ENTRIES;
}

bool Loaded() { return Entries().pfnGlobalInit != nullptr; }

// The first handle's end (the login's warm-up, or the first exchange) means
// libcurl has been loaded, initialised and has set a handle up. The pages
// go when this thread ends, after the handlers that the libraries keep for
// a thread's end (their keys are older than this one) have run.
void ArmPageRelease() {
  static pthread_key_t threadEnd;
  static int nMarker;
  if (pthread_key_create(&threadEnd,
                         [](void*) { ReleaseReadOnlyPages(Entries().earlierObjects); }) == 0)
    pthread_setspecific(threadEnd, &nMarker);
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long nFlags) {
  return Loaded() ? Entries().pfnGlobalInit(nFlags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() { return Loaded() ? Entries().pfnEasyInit() : nullptr; }

// The option's number says the type of its one argument.
CURLcode curl_easy_setopt(CURL* pCurl, CURLoption option, ...) {
  if (!Loaded()) return CURLE_FAILED_INIT;
  const auto pfnSetopt = Entries().pfnEasySetopt;
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    result = pfnSetopt(pCurl, option, va_arg(args, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    result = pfnSetopt(pCurl, option, va_arg(args, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    result = pfnSetopt(pCurl, option, va_arg(args, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    result = pfnSetopt(pCurl, option, va_arg(args, curl_off_t));
  else
    result = pfnSetopt(pCurl, option, va_arg(args, curl_blob*));
  va_end(args);
  return result;
}

CURLcode curl_easy_perform(CURL* pCurl) {
  return Loaded() ? Entries().pfnEasyPerform(pCurl) : CURLE_FAILED_INIT;
}

// Every kind of information is written through the one pointer.
CURLcode curl_easy_getinfo(CURL* pCurl, CURLINFO info, ...) {
  if (!Loaded()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* pOut = va_arg(args, void*);
  va_end(args);
  return Entries().pfnEasyGetinfo(pCurl, info, pOut);
}

void curl_easy_reset(CURL* pCurl) {
  if (Loaded()) Entries().pfnEasyReset(pCurl);
}

void curl_easy_cleanup(CURL* pCurl) {
  if (!Loaded()) return;
  Entries().pfnEasyCleanup(pCurl);
  static std::once_flag releaseArmed;
  std::call_once(releaseArmed, ArmPageRelease);
}

void curl_free(void* p) {
  if (Loaded()) Entries().pfnFree(p);
}

curl_slist* curl_slist_append(curl_slist* pList, const char* pszLine) {
  return Loaded() ? Entries().pfnSlistAppend(pList, pszLine) : nullptr;
}

void curl_slist_free_all(curl_slist* pList) {
  if (Loaded()) Entries().pfnSlistFreeAll(pList);
}

CURLU* curl_url() { return Loaded() ? Entries().pfnUrl() : nullptr; }

void curl_url_cleanup(CURLU* pUrl) {
  if (Loaded()) Entries().pfnUrlCleanup(pUrl);
}

CURLUcode curl_url_get(CURLU* pUrl, CURLUPart part, char** ppszPart, unsigned int nFlags) {
  return Loaded() ? Entries().pfnUrlGet(pUrl, part, ppszPart, nFlags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* pUrl, CURLUPart part, const char* pszPart, unsigned int nFlags) {
  return Loaded() ? Entries().pfnUrlSet(pUrl, part, pszPart, nFlags) : CURLUE_OUT_OF_MEMORY;
}

CURLM* curl_multi_init() { return Loaded() ? Entries().pfnMultiInit() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM* pMulti, CURL* pCurl) {
  return Loaded() ? Entries().pfnMultiAddHandle(pMulti, pCurl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* pMulti, CURL* pCurl) {
  return Loaded() ? Entries().pfnMultiRemoveHandle(pMulti, pCurl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* pMulti, int* pnRunning) {
  return Loaded() ? Entries().pfnMultiPerform(pMulti, pnRunning) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* pMulti, curl_waitfd* pExtra, unsigned int nExtra, int nTimeoutMs,
                          int* pnReady) {
  return Loaded() ? Entries().pfnMultiPoll(pMulti, pExtra, nExtra, nTimeoutMs, pnReady)
                  : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* pMulti) {
  return Loaded() ? Entries().pfnMultiWakeup(pMulti) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* pMulti, int* pnLeft) {
  return Loaded() ? Entries().pfnMultiInfoRead(pMulti, pnLeft) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* pMulti) {
  return Loaded() ? Entries().pfnMultiCleanup(pMulti) : CURLM_INTERNAL_ERROR;
}

}  // extern "C"
