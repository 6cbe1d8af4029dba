/*
 * Builds a redirect page and file URLs, escaping text by the rules of the place it lands in.
 * LinkPage writes the same URL twice, through ScriptString for the script and through Attribute
 * for the link; FileUrl percent-encodes a path on its own.
 */
#include "platform/linux/link_page.h"

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Escaping '<' as \x3c matters even inside quotes, because the HTML parser would end the script at
// "</script>".
std::string ScriptString(std::string_view strText) {
  std::string strOut;
  for (const char ch : strText) {
    // Where char is signed, bytes from 0x80 up would compare as below 0x20; unsigned, they pass
    // through as UTF-8.
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '\\' || ch == '"' || ch == '\'' || ch == '<' || ch == '>' || byte < 0x20 ||
        byte == 0x7f) {
      strOut += "\\x";
      strOut += HEX[byte >> 4];
      strOut += HEX[byte & 0xf];
    } else {
      strOut += ch;
    }
  }
  return strOut;
}

// The browser undoes these entities, so "?a=1&b=2", written as "?a=1&amp;b=2", still leads to the
// original URL.
std::string Attribute(std::string_view strText) {
  std::string strOut;
  for (const char ch : strText) {
    switch (ch) {
      case '&':
        strOut += "&amp;";
        break;
      case '"':
        strOut += "&quot;";
        break;
      case '\'':
        strOut += "&#39;";
        break;
      case '<':
        strOut += "&lt;";
        break;
      case '>':
        strOut += "&gt;";
        break;
      default:
        strOut += ch;
    }
  }
  return strOut;
}

bool IsPlainPathByte(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '/' || ch == '-' || ch == '.' || ch == '_' || ch == '~';
}

}  // namespace

std::string LinkPage(std::string_view strUrl) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quorvel</title>\n"
         "<script>location.replace(\"" +
         ScriptString(strUrl) +
         "\");</script></head>\n"
         "<body><a href=\"" +
         Attribute(strUrl) + "\">Continue</a></body></html>\n";
}

std::string FileUrl(std::string_view strPath) {
  std::string strUrl = "file://";
  for (const char ch : strPath) {
    if (IsPlainPathByte(ch)) {
      strUrl += ch;
    } else {
      const auto byte = static_cast<unsigned char>(ch);
      strUrl += '%';
      strUrl += HEX[byte >> 4];
      strUrl += HEX[byte & 0xf];
    }
  }
  return strUrl;
}
