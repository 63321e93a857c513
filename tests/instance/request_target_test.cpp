/*
 * Checks how a request target becomes path segments and how a request becomes a line in the access
 * log, by calling both functions directly without a server.
 */
#include "instance/http/request_target.hpp"

#include <gtest/gtest.h>

#include "instance/http/access_log.hpp"

namespace zolvi::instance {
namespace {

TEST(RequestTarget, SplitsBeforeDecodingSoEncodedSlashesStayInTheirSegment) {
  struct Case {
    std::string target;
    std::vector<std::string> segments;
  };
  // Empty segments vanish, malformed escapes stay as written, and a plus remains a plus: %2b+
  // gives ++. The NUL segment needs the count constructor to hold its one byte.
  const Case cases[] = {
      {"/api/functions", {"api", "functions"}},
      {"/api/functions/a%2Fb/body", {"api", "functions", "a/b", "body"}},
      {"//api//functions/", {"api", "functions"}},
      {"/functions/x?slug=a%2Fb&other=1", {"functions", "x"}},
      {"/f/%41%c3%a9%20%2b+", {"f", "A\xc3\xa9 ++"}},
      {"/f/100%/%zz/%4", {"f", "100%", "%zz", "%4"}},
      {"/f/%00", {"f", std::string(1, '\0')}},
      {"/", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pathSegments(c.target), c.segments) << c.target;
}

TEST(AccessLine, ShowsMethodPathStatusAndTimeWithoutQueryOrControlBytes) {
  EXPECT_EQ(formatAccessLine("POST", "/functions/deploy?slug=x&apiKey=k", 201, 12),
            "POST /functions/deploy 201 12ms");
  // A decoded line break or blank could fake a second line or field.
  EXPECT_EQ(formatAccessLine("GET", "/a b\n\x1b\xc3\xa9", 404, 0),
            "GET /a%20b%0A%1B%C3%A9 404 0ms");
  // Empty fields become dashes, so the line keeps its four columns.
  EXPECT_EQ(formatAccessLine("", "", 414, 0), "- - 414 0ms");
}

}  // namespace
}  // namespace zolvi::instance
