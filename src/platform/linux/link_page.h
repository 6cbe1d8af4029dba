#pragma once

#include <string>
#include <string_view>

// A small HTML page that sends the browser on to strUrl at once (a script
// that replaces the page, so the page leaves no step in the history), with
// a plain link for a browser without scripts. The URL keeps every byte: it
// stands escaped in a script string and in an attribute, so no quote, '<'
// or '&' of it can end either early. UTF-8, as the URL's text is.
std::string LinkPage(std::string_view strUrl);

// "file://" and the absolute path, its bytes other than letters, digits,
// '/', '-', '.', '_' and '~' percent-encoded.
std::string FileUrl(std::string_view strPath);
