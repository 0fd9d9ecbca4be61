// Header lists, header sets, composing request headers and parsing reply
// headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/header_info.h"
#include "http/header_list.h"
#include "http/idhttp.h"
#include "platform/exception.h"

namespace peloria {
namespace {

TIdHeaderList ListOf(const std::vector<std::string>& lines) {
  TIdHeaderList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

TEST(HeaderListTest, ValueLookup) {
  struct Case {
    std::vector<std::string> lines;
    std::string name;
    std::string value;
  } cases[] = {
      {{"Content-Length: 12"}, "content-length", "12"},
      {{"content-length:   12"}, "Content-Length", "12"},
      {{"Content-Length : 12"}, "Content-Length", ""},
      {{"Server: a", "Server: b"}, "Server", "a"},
      {{"Server:"}, "Server", ""},
      {{"Server: trailing  "}, "Server", "trailing  "},
      {{"Server: \t\x01tabbed"}, "Server", "tabbed"},
      {{"no colon"}, "no colon", ""},
      // Continuation lines: joined by one space, or directly after a blank.
      {{"X-A: one", " two", "\tthree", "X-B: b"}, "X-A", "one two three"},
      {{"X-A: one ", "   two"}, "X-A", "one two"},
      {{"X-A:", "  two"}, "X-A", "two"},
      {{"X-A: one", "", " two"}, "X-A", "one"},
      {{"X-B: b"}, "X-A", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListOf(c.lines).Value(c.name), c.value) << c.lines[0] << " / " << c.name;
  }
}

TEST(HeaderListTest, SetValueReplacesInPlaceAndEmptyRemovesContinuations) {
  TIdHeaderList list = ListOf({"A: 1", "X-Long: one", " two", "\tthree", "B: 2"});
  list.SetValue("x-long", "new");
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"A: 1", "x-long: new", "B: 2"}));
  list.SetValue("C", "3");
  EXPECT_EQ(list[3], "C: 3");
  list = ListOf({"A: 1", "X-Long: one", " two", "B: 2"});
  list.SetValue("X-LONG", "");
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"A: 1", "B: 2"}));
  list.SetValue("Missing", "");
  EXPECT_EQ(list.Count(), 2u);
}

TEST(HeaderListTest, SetValueFoldsAt78AndValueGivesItBack) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += (i ? " word" : "word") + std::to_string(i);
  TIdHeaderList list;
  list.SetValue("X-Words", words);
  ASSERT_GT(list.Count(), 1u);
  for (std::size_t i = 0; i < list.Count(); ++i) {
    EXPECT_LE(list[i].size(), TIdHeaderList::kFoldLength) << list[i];
    EXPECT_EQ(list[i][0] == ' ', i > 0) << list[i];
  }
  EXPECT_EQ(list[0].substr(0, 9), "X-Words: ");
  EXPECT_EQ(list.Value("X-Words"), words);

  // Exactly 78 characters stay on one line; 79 are folded.
  std::string at78 = "X: " + std::string(37, 'a') + " " + std::string(37, 'b');
  ASSERT_EQ(at78.size(), 78u);
  list.Clear();
  list.SetValue("X", at78.substr(3));
  EXPECT_EQ(list.Lines(), std::vector<std::string>{at78});
  list.Clear();
  list.SetValue("X", at78.substr(3) + "b");
  EXPECT_EQ(list.Lines(),
            (std::vector<std::string>{"X: " + std::string(37, 'a'), " " + std::string(38, 'b')}));

  // Folding at a run of blanks would change the value: such lines stay long.
  std::string runs = std::string(50, 'a') + "  " + std::string(50, 'b');
  list.Clear();
  list.SetValue("X", runs);
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Value("X"), runs);
}

TEST(HeaderInfoTest, ResetValuesAndCopies) {
  TIdHeaderInfo info;
  EXPECT_EQ(info.Accept, "text/html, */*");
  EXPECT_FALSE(info.UserAgent.empty());
  EXPECT_EQ(info.ContentLength, 0);
  EXPECT_EQ(info.LastModified, 0.0);
  EXPECT_TRUE(info.ExtraHeaders.Empty());

  info.Referer = "http://h/";
  info.ProxyPort = 8080;
  info.ExtraHeaders.Add("X-A: 1");
  TIdHeaderInfo copy;
  copy = info;
  EXPECT_EQ(copy, info);
  copy.ExtraHeaders.Add("X-B: 2");  // the copy has its own extra lines
  EXPECT_EQ(info.ExtraHeaders.Count(), 1u);
  info.Clear();
  EXPECT_EQ(info, TIdHeaderInfo());
}

TEST(ComposeHeaderLinesTest, EveryRowInOrder) {
  TIdHeaderInfo r;
  r.Accept = "a/b";
  r.AcceptCharSet = "cs";
  r.AcceptEncoding = "enc";
  r.AcceptLanguage = "ja";
  r.From = "me@x";
  r.Referer = "http://r/";
  r.UserAgent = "UA";
  r.Connection = "close";
  r.ContentVersion = "cv";
  r.ContentEncoding = "ce";
  r.ContentLanguage = "cl";
  r.ContentType = "ct";
  r.ContentLength = 12;
  r.ContentRangeStart = 5;
  r.ContentRangeEnd = 9;
  r.Username = "Aladdin";
  r.Password = "open sesame";
  r.ProxyServer = "proxy";
  r.ProxyUsername = "pu";
  r.ProxyPassword = "pp";
  r.ExtraHeaders.Add("X-One: 1");
  r.ExtraHeaders.Add(" continued");
  TIdHeaderList lines;
  lines.Add("stale");
  ComposeHeaderLines(r, lines);
  EXPECT_EQ(lines.Lines(), (std::vector<std::string>{
                               "Accept: a/b",
                               "Accept-Charset: cs",
                               "Accept-Encoding: enc",
                               "Accept-Language: ja",
                               "From: me@x",
                               "Referer: http://r/",
                               "User-Agent: UA",
                               "Connection: close",
                               "Content-Version: cv",
                               "Content-Encoding: ce",
                               "Content-Language: cl",
                               "Content-Type: ct",
                               "Content-Length: 12",
                               "Range: bytes=5-9",
                               "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==",
                               "Proxy-Authorization: Basic cHU6cHA=",
                               "X-One: 1",
                               " continued",
                           }));
}

TEST(ComposeHeaderLinesTest, ConditionsOfTheOptionalRows) {
  struct Case {
    std::int32_t rangeStart, rangeEnd;
    std::string proxyServer, proxyUser;
    std::vector<std::string> expected;
  } cases[] = {
      {0, 0, "", "", {"Accept: text/html, */*"}},
      {7, 0, "", "", {"Accept: text/html, */*", "Range: bytes=7-"}},
      {0, 9, "", "", {"Accept: text/html, */*", "Range: bytes=0-9"}},
      {0, 0, "", "pu", {"Accept: text/html, */*"}},
      {0, 0, "proxy", "", {"Accept: text/html, */*"}},
  };
  for (const Case& c : cases) {
    TIdHeaderInfo r;
    r.UserAgent.clear();
    r.ContentRangeStart = c.rangeStart;
    r.ContentRangeEnd = c.rangeEnd;
    r.ProxyServer = c.proxyServer;
    r.ProxyUsername = c.proxyUser;
    TIdHeaderList lines;
    ComposeHeaderLines(r, lines);
    EXPECT_EQ(lines.Lines(), c.expected) << c.rangeStart << "-" << c.rangeEnd;
  }
}

TEST(ParseHeaderLinesTest, KnownHeadersAndExtraLines) {
  TIdHeaderList lines = ListOf({
      "Server: test",
      "X-First: 1",
      "location: http://other/",
      "Connection: close",
      "Content-Type: image/jpeg;",
      " name=a.jpg",
      "Content-Length: 0012",
      "Content-Range: bytes 10-19/100",
      "Transfer-Encoding: chunked",
      "Content-Length: 12",
      "Content-Encoding: gzip",
      "Content-Language: ja",
      "Content-Version: 2",
      "WWW-Authenticate: Basic realm=x",
      "Proxy-Authenticate: Basic realm=y",
  });
  TIdHeaderInfo info;
  info.ExtraHeaders.Add("old");
  ParseHeaderLines(lines, info);
  EXPECT_EQ(info.Server, "test");
  EXPECT_EQ(info.Location, "http://other/");
  EXPECT_EQ(info.Connection, "close");
  EXPECT_EQ(info.ContentType, "image/jpeg; name=a.jpg");
  EXPECT_EQ(info.ContentLength, 12);
  EXPECT_EQ(info.ContentRangeStart, 10);
  EXPECT_EQ(info.ContentRangeEnd, 19);
  EXPECT_EQ(info.ContentEncoding, "gzip");
  EXPECT_EQ(info.ContentLanguage, "ja");
  EXPECT_EQ(info.ContentVersion, "2");
  EXPECT_EQ(info.WWWAuthenticate, "Basic realm=x");
  EXPECT_EQ(info.ProxyAuthenticate, "Basic realm=y");
  // Every Content-Length line is taken (values equal as numbers are one);
  // the other lines stay extra lines.
  EXPECT_EQ(info.DeclaredLength, 12);
  std::vector<std::string> extra = {"X-First: 1", "Transfer-Encoding: chunked"};
  EXPECT_EQ(info.ExtraHeaders.Lines(), extra);
  EXPECT_EQ(lines.Lines(), extra);
}

TEST(ParseHeaderLinesTest, ContentLengthConversions) {
  struct Case {
    std::string line;
    std::int32_t length;
  } cases[] = {
      {"Content-Length: 5242880", 5242880},
      {"content-length:   12", 12},
      {"Content-Length : 12", 0},
      {"Content-Length: -5", 0},  // negative: absent, not a runaway read
      // Blanks after a value are optional white space, not part of it.
      {"Content-Length: 12 ", 12},
      {"Content-Length: 12\t", 12},
      {"Content-Length: 1 2", 0},
      {"Content-Length: 0x10", 0},
      {"Content-Length: 2147483647", 2147483647},
      {"Content-Length: 2147483648", 0},
      {"Content-Length:", 0},
      {"X-Other: 1", 0},
  };
  for (const Case& c : cases) {
    TIdHeaderList lines = ListOf({c.line});
    TIdHeaderInfo info;
    info.ContentLength = 77;
    ParseHeaderLines(lines, info);
    EXPECT_EQ(info.ContentLength, c.length) << c.line;
  }
}

TEST(ParseHeaderLinesTest, MalformedContentRangeFails) {
  for (const char* line :
       {"Content-Range: bytes */100", "Content-Range: bytes a-9/10", "Content-Range:"}) {
    TIdHeaderList lines = ListOf({line});
    TIdHeaderInfo info;
    EXPECT_THROW(ParseHeaderLines(lines, info), EConvertError) << line;
  }
}

TEST(ParseChunkSizeTest, HexadecimalUpToBlanksOrAnExtension) {
  struct Case {
    const char* line;
    std::int32_t size;
  } cases[] = {
      {"1A", 26},        {"1a", 26},           {"0", 0},
      {"1a ;ext", 26},   {"1a;ext", 26},       {"7fffffff", 0x7fffffff},
      {"000010", 16},    {"10\t", 16},         {"aBcDeF", 0xabcdef},
      {"ff\t;x=1", 255}, {"1A;n=\"v;w\"", 26},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseChunkSize(c.line), c.size) << c.line;
  // No size: the body cannot be framed, and ending it there would pass a
  // cut-off body as whole.
  for (const char* line : {"", " 1a", "g", "80000000", "-1", "FfG", ";x", "<html>"}) {
    EXPECT_THROW(ParseChunkSize(line), EIdMalformedChunk) << line;
  }
}

}  // namespace
}  // namespace peloria
