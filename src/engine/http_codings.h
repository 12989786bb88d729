// Text codings of the HTTP layer: percent-decoding, the split of a request target, and
// the date texts of headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/datetime.h"

namespace morlak {

// "%" with up to two following characters read as hexadecimal gives that byte when it is
// 1..255 and nothing otherwise; every other character is copied ("+" included).
std::string PercentDecode(std::string_view text);

// The parts of a request target (cut before its "?" by the caller).
struct TIdTargetParts {
  std::string Protocol, Username, Password, Host, Port;
  std::string Path;      // up to and including the last "/" before the tail
  std::string Document;  // file name
  std::string Params;    // the tail from the first "?" or "=", without a "#" part
  std::string Bookmark;
};
// Backslashes count as "/". An absolute URI ("scheme://user:pass@host:port/...") also
// fills the protocol, credentials, host and port.
TIdTargetParts SplitTarget(std::string_view target);

// "Sun, 6 Nov 1994 08:49:37 +0100": local time with the machine's offset from UTC
// (the "Date" and "Expires" headers).
std::string DateTimeToInternetStr(TDateTime localTime);
// "Sun, 06 Nov 1994 07:49:37 GMT": the local time converted to UTC ("Last-Modified").
std::string DateTimeToGmtStr(TDateTime localTime);
// The same text written into the buffer; returns its length.
constexpr size_t kGmtDateSize = 40;
size_t FormatDateTimeGmt(TDateTime localTime, char (&buffer)[kGmtDateSize]);
// Reads RFC 1123, RFC 850 and asctime dates with an optional zone (offset or name) and
// gives local time; 0 for text it cannot read.
TDateTime InternetStrToDateTime(std::string_view text);
// The same dates as seconds since 1970 UTC, free of the local zone's ambiguous hours;
// nullopt for text it cannot read.
std::optional<int64_t> InternetStrToUnixTime(std::string_view text);

// UTC date-time of a local one, exact for the daylight-saving rule of that date.
TDateTime LocalToUtc(TDateTime localTime);

extern const char* const kDayWords[7];  // Sunday first
extern const char* const kMonthWords[12];

}  // namespace morlak
