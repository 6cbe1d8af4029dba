#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/text_codec.h"

namespace {

constexpr const char* CP936_CHARSET = "CP936";
constexpr const char* UTF8_CHARSET = "UTF-8";
constexpr std::string_view CP936_REPLACEMENT = "?";
constexpr std::string_view UTF8_REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// One conversion descriptor per thread and direction: iconv_t keeps shift
// state and must not be shared between threads.
class CIconvHandle {
 public:
  CIconvHandle(const char* pTo, const char* pFrom) : m_cd(iconv_open(pTo, pFrom)) {}
  ~CIconvHandle() {
    if (IsOpen()) iconv_close(m_cd);
  }
  CIconvHandle(const CIconvHandle&) = delete;
  CIconvHandle& operator=(const CIconvHandle&) = delete;

  bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

// How many bytes of a bad UTF-8 sequence at the start of s one replacement
// stands for: a whole well-formed character (it had no mapping), else the
// maximal ill-formed subpart, at least one byte.
size_t BadUtf8Length(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  size_t nNeed;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    nNeed = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    nNeed = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    nNeed = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t n = 1;
  while (n < nNeed && n < s.size()) {
    const auto c = static_cast<unsigned char>(s[n]);
    if (n == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
    ++n;
  }
  return n;
}

// A GBK lead byte with a trail byte in range is one (unmapped) character; a
// lead with a bad trail loses only itself, so an ASCII trail survives.
size_t BadCp936Length(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x81 || lead > 0xFE || s.size() < 2) return 1;
  const auto trail = static_cast<unsigned char>(s[1]);
  const bool bTrailInRange = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE);
  return bTrailInRange ? 2 : 1;
}

// Where converted text goes: a growing string, or a fixed area for UTF-8
// that, once full, keeps what fits up to the last whole character.
class CStringSink {
 public:
  explicit CStringSink(std::string& strOut) : m_strOut(strOut) {}
  bool Append(const char* p, size_t n) {
    m_strOut.append(p, n);
    return true;
  }

 private:
  std::string& m_strOut;
};

class CAreaSink {
 public:
  CAreaSink(char* pOut, size_t nCapacity) : m_pOut(pOut), m_nRoom(nCapacity - 1) {}
  bool Append(const char* p, size_t n) {
    const size_t nFree = m_nRoom - m_nLength;
    const bool bFits = n <= nFree;
    if (!bFits) {
      n = nFree;
      while (n > 0 && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(m_pOut + m_nLength, p, n);
    m_nLength += n;
    return bFits;
  }
  size_t Finish() {
    m_pOut[m_nLength] = '\0';
    return m_nLength;
  }

 private:
  char* m_pOut;
  size_t m_nRoom;
  size_t m_nLength = 0;
};

// Without a converter only ASCII is known to mean the same in both
// encodings; everything else is replaced, a bad sequence at a time.
template <typename TSink>
void ReplaceNonAscii(std::string_view strIn, std::string_view strReplacement,
                     size_t (*badLength)(std::string_view), TSink& sink) {
  while (!strIn.empty()) {
    if (static_cast<unsigned char>(strIn[0]) < 0x80) {
      if (!sink.Append(strIn.data(), 1)) return;
      strIn.remove_prefix(1);
    } else {
      if (!sink.Append(strReplacement.data(), strReplacement.size())) return;
      strIn.remove_prefix(badLength(strIn));
    }
  }
}

template <typename TSink>
void Convert(const CIconvHandle& handle, std::string_view strIn, std::string_view strReplacement,
             size_t (*badLength)(std::string_view), TSink& sink) {
  if (!handle.IsOpen()) return ReplaceNonAscii(strIn, strReplacement, badLength, sink);
  iconv_t cd = handle.Get();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // start from the initial state

  char chunk[1024];
  while (!strIn.empty()) {
    char* pIn = const_cast<char*>(strIn.data());  // iconv's signature; it does not write
    size_t nInLeft = strIn.size();
    char* pOut = chunk;
    size_t nOutLeft = sizeof(chunk);
    const size_t nResult = iconv(cd, &pIn, &nInLeft, &pOut, &nOutLeft);
    const int nError = errno;
    if (!sink.Append(chunk, static_cast<size_t>(pOut - chunk))) return;
    strIn.remove_prefix(strIn.size() - nInLeft);
    if (nResult != static_cast<size_t>(-1) || strIn.empty()) break;
    if (nError == E2BIG) continue;
    // EILSEQ (ill-formed or unmappable) or EINVAL (cut off at the end): one
    // replacement, then past the bad bytes; always at least one byte.
    if (!sink.Append(strReplacement.data(), strReplacement.size())) return;
    strIn.remove_prefix(nError == EINVAL ? strIn.size() : badLength(strIn));
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace

std::string Utf8ToCp936(std::string_view strUtf8) {
  thread_local const CIconvHandle handle(CP936_CHARSET, UTF8_CHARSET);
  std::string strOut;
  strOut.reserve(strUtf8.size());
  CStringSink sink(strOut);
  Convert(handle, strUtf8, CP936_REPLACEMENT, BadUtf8Length, sink);
  return strOut;
}

namespace {
const CIconvHandle& Cp936Decoder() {
  thread_local const CIconvHandle handle(UTF8_CHARSET, CP936_CHARSET);
  return handle;
}
}  // namespace

std::string Cp936ToUtf8(std::string_view strCp936) {
  std::string strOut;
  strOut.reserve(strCp936.size() * 3 / 2);
  CStringSink sink(strOut);
  Convert(Cp936Decoder(), strCp936, UTF8_REPLACEMENT, BadCp936Length, sink);
  return strOut;
}

size_t Cp936ToUtf8(std::string_view strCp936, char* pOut, size_t nCapacity) {
  if (nCapacity == 0) return 0;
  CAreaSink sink(pOut, nCapacity);
  Convert(Cp936Decoder(), strCp936, UTF8_REPLACEMENT, BadCp936Length, sink);
  return sink.Finish();
}
