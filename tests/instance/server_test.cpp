/*
 * Drives a served instance over HTTP and checks its answers, what it stored and what it logged.
 * Each test builds its own server and store, so no state passes between tests. Requests go out
 * through the httplib client, with deploy and listFunctions for the common calls and expectError
 * for the shape shared by failures. Tests of refusals usually end by listing functions or secrets,
 * because a right status alone would not show that nothing was kept. Where the log is read, it is
 * read last, since that stops the instance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "failing_store.hpp"
#include "instance/store/sha256.hpp"
#include "running_instance.hpp"
#include "support/files.hpp"

namespace zolvi::instance {
namespace {

using nlohmann::json;
using namespace testkit;

// Invalid JSON comes back as a discarded value instead of an exception, so the caller's checks
// fail in the normal way. The result must hold a response, because it is dereferenced unchecked.
json bodyOf(const httplib::Result& result) {
  return json::parse(result->body, nullptr, /*allow_exceptions=*/false);
}

// Every answer is a JSON object with an "error" text when it is a failure.
void expectError(const httplib::Result& result, int status, const std::string& part = "") {
  // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
  ASSERT_TRUE(result) << "no response";
  EXPECT_EQ(result->status, status) << result->body;
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  const auto body = bodyOf(result);
  ASSERT_TRUE(body.is_object() && body.contains("error") && body["error"].is_string())
      << result->body;
  // The default empty part is found in every text, so callers that leave it out check only that an
  // error text exists.
  EXPECT_NE(body["error"].get<std::string>().find(part), std::string::npos) << result->body;
}

// The slug goes both into the URL as it is and into the form, so it must need no percent-encoding.
// The name goes into the metadata and may differ from the slug.
httplib::Result deploy(httplib::Client& client, const std::string& slug, const std::string& name,
                       const std::vector<FormFile>& files = {{"index.ts", "export {};"}}) {
  return client.Post(deployPath(slug), RunningInstance::keyHeader(),
                     deployForm(slug, metadataFor(name), files), kFormType);
}

// Without a response this records a failure and returns null JSON, so the comparison in the caller
// fails rather than crashes.
json listFunctions(httplib::Client& client) {
  auto result = client.Get(kFunctions, RunningInstance::keyHeader());
  EXPECT_TRUE(result && result->status == 200);
  return result ? bodyOf(result) : json();
}

TEST(InstanceServer, RefusesEveryRequestWithoutTheRightKey) {
  RunningInstance instance;
  auto client = instance.client();
  // A complete, acceptable form, so that the missing or wrong key is the only reason left to
  // refuse the deploy.
  const std::string form = deployForm("f", metadataFor("f"), {{"index.ts", ""}});
  // Near misses around test-key-0123: other capitals, one character short, one too many, and the
  // right key under another header name.
  const std::vector<httplib::Headers> refused = {{},
                                                 {{"apiKey", ""}},
                                                 {{"apiKey", "wrong"}},
                                                 {{"apiKey", "TEST-KEY-0123"}},
                                                 {{"apiKey", "test-key-012"}},
                                                 {{"apiKey", "test-key-01234"}},
                                                 {{"Authorization", kKey}}};
  for (const auto& headers : refused) {
    const std::string shown = headers.empty() ? "none" : headers.begin()->second;
    expectError(client.Get(kFunctions, headers), 401);
    expectError(client.Get(kSecrets, headers), 401);
    expectError(client.Get(std::string(kFunctions) + "/f/body", headers), 401);
    // The key is checked before the path: with a valid key an unknown path gets 404, without one
    // it gets 401 like the rest.
    expectError(client.Get("/unknown", headers), 401);
    expectError(client.Post(deployPath("f"), headers, form, kFormType), 401);
    expectError(client.Post(kSecrets, headers, R"([{"name":"A","value":"v"}])", "application/json"),
                401);
    expectError(client.Delete(std::string(kFunctions) + "/f", headers), 401);
    expectError(client.Delete(kSecrets, headers, R"(["A"])", "application/json"), 401);
  }
  // The refused POSTs above carried a valid function and a valid secret. Both lists being empty
  // shows that neither got through.
  EXPECT_EQ(listFunctions(client), json::array());
  EXPECT_EQ(bodyOf(client.Get(kSecrets, RunningInstance::keyHeader())), json::array());
}

TEST(InstanceServer, AcceptsTheKeyHeaderInAnyCapitalisation) {
  RunningInstance instance;
  auto client = instance.client();
  // Header names ignore case in HTTP. The key itself does not: the test above sends it in capitals
  // and is refused.
  for (const char* name : {"apiKey", "apikey", "APIKEY", "Apikey", "aPiKeY"}) {
    auto result = client.Get(kFunctions, {{name, kKey}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << name;
  }
}

// While a new key reaches every client, the previous one works as well;
// neither lets an empty or doubled key through.
TEST(InstanceServer, AcceptsThePreviousKeyBesideTheKey) {
  RunningInstance instance([](ServerSettings& settings) { settings.previousKey = "old-key-0123"; });
  auto client = instance.client();
  for (const char* key : {kKey, "old-key-0123"}) {
    auto result = client.Get(kFunctions, RunningInstance::keyHeader(key));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << key;
  }
  // The last entry sends both keys in two headers. Each is accepted alone, yet together they are
  // refused.
  const std::vector<httplib::Headers> refused = {{{"apiKey", ""}},
                                                 {{"apiKey", "old-key-012"}},
                                                 {{"apiKey", "OLD-KEY-0123"}},
                                                 {{"apiKey", kKey}, {"apiKey", "old-key-0123"}}};
  for (const auto& headers : refused) expectError(client.Get(kFunctions, headers), 401);
}

// The health check is the one request answered without a key; it says only
// whether the instance is ready. Every other request there needs the key.
TEST(InstanceServer, AnswersTheHealthCheckWithoutAKey) {
  // Declared before the instance, so it outlives the callback that refers to it. It is atomic
  // because the server may read it on another thread while the test changes it.
  std::atomic<bool> ready = false;
  RunningInstance instance(
      [&ready](ServerSettings& settings) { settings.ready = [&ready] { return ready.load(); }; });
  auto client = instance.client();
  auto starting = client.Get("/healthz");
  expectError(starting, 503);
  // A failing health check carries a status field beside the usual error text.
  EXPECT_EQ(bodyOf(starting)["status"], "starting");
  ready = true;
  // A wrong key makes no difference here: it is answered like a missing one or the right one.
  for (const httplib::Headers& headers :
       {httplib::Headers{}, RunningInstance::keyHeader(), RunningInstance::keyHeader("wrong")}) {
    for (const char* path : {"/healthz", "/healthz?probe=1"}) {
      auto result = client.Get(path, headers);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->status, 200) << path;
      EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
      // Compares the whole object, so any further field in the answer would fail the test.
      EXPECT_EQ(bodyOf(result), json({{"status", "ok"}}));
    }
  }
  auto head = client.Head("/healthz");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);

  struct Case {
    std::string method;
    std::string path;
    std::string body;
  };
  // Each entry misses the exempt request by one detail: another method, a body, a trailing slash,
  // a longer path, or /healthz appearing only in the query. None carries a key, so all must get
  // 401.
  const Case keyed[] = {
      {"POST", "/healthz", ""},      {"DELETE", "/healthz", ""},
      {"GET", "/healthz", "a body"}, {"GET", "/healthz/", ""},
      {"GET", "/healthzx", ""},      {"GET", std::string(kFunctions) + "?/healthz", ""}};
  for (const auto& c : keyed) {
    // Filling in the request by hand lets one loop vary the method and also give a GET a body.
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.body = c.body;
    if (!c.body.empty()) request.set_header("Content-Type", "text/plain");
    expectError(client.send(request), 401, "API key");
  }
  // A store that serves needs no follower to be ready.
  RunningInstance plain;
  auto served = plain.client().Get("/healthz");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
}

// Without a follower the instance is ready while its store answers: one
// that lost its database says so rather than failing every request.
TEST(InstanceServer, HealthCheckTellsAStoreThatDoesNotAnswer) {
  // The server is put together by hand here, so the test itself has to keep the order that
  // RunningInstance keeps: open the store, bind, and only then start the serving thread.
  testsupport::TempDir dir;
  auto opened = Store::open(dir.path());
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  testkit::FailingStore store(**opened);
  std::ostringstream logText;
  AccessLog log(logText);
  InstanceServer server(store, log, ServerSettings{"a-key-of-length", 1 << 20});
  auto port = server.bind(0);
  ASSERT_TRUE(port.has_value()) << port.error().message;
  std::thread serving([&server] { server.run(); });
  httplib::Client client("127.0.0.1", *port);
  // The switch is turned on for one request and off for the next. The second answer must recover
  // without a restart, so readiness cannot be remembered from the first.
  store.failReads = true;
  auto lost = client.Get("/healthz");
  store.failReads = false;
  auto back = client.Get("/healthz");
  // Stopping and joining come before the checks. A failed ASSERT returns early, and leaving the
  // test with the thread still joinable would terminate the whole program.
  server.stop();
  serving.join();
  expectError(lost, 503, "could not access its storage");
  // Tells a store that does not answer from an instance that is still starting, though both give
  // 503.
  EXPECT_EQ(bodyOf(lost)["status"], "unavailable");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, 200);
}

TEST(InstanceServer, AnswersUnknownPathsWith404AndWrongMethodsWith405) {
  RunningInstance instance;
  auto client = instance.client();
  const auto key = RunningInstance::keyHeader();
  const std::string functions = kFunctions;
  // All sent with a valid key, so the path alone decides. Most are near misses of real routes: one
  // letter more, one segment more, or another project. The last two try a very long segment and an
  // encoded line feed.
  for (const std::string& path :
       {std::string("/"), std::string("/api/edge-api/v1/projects/default"),
        std::string("/api/edge-api/v1/projects/other/functions"), functions + "x",
        functions + "/a/b", functions + "/a/body/more", std::string(kSecrets) + "/A",
        functions + "/" + std::string(7000, 'a') + "/x", functions + "/%0A/x"}) {
    expectError(client.Get(path, key), 404);
  }
  struct Case {
    std::string method;
    std::string path;
    std::string allow;
  };
  // The Allow value is compared as exact text, order included. The deploy path allows DELETE
  // beside POST because it also has the shape of a function's path, like /hello, where DELETE is
  // the one method allowed.
  const Case wrongMethods[] = {
      {"POST", functions, "GET, HEAD"},
      {"DELETE", functions, "GET, HEAD"},
      {"PUT", functions, "GET, HEAD"},
      {"GET", functions + "/hello", "DELETE"},
      {"POST", functions + "/hello", "DELETE"},
      {"GET", functions + "/deploy", "POST, DELETE"},
      {"POST", functions + "/hello/body", "GET, HEAD"},
      {"PATCH", kSecrets, "GET, HEAD, POST, DELETE"},
  };
  for (const auto& c : wrongMethods) {
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.headers = key;
    auto result = client.send(request);
    // The error text must name the method that was refused.
    expectError(result, 405, c.method);
    EXPECT_EQ(result->get_header_value("Allow"), c.allow) << c.method << " " << c.path;
  }
}

TEST(InstanceServer, DeploysListsRedeploysAndDeletesAFunction) {
  RunningInstance instance;
  auto client = instance.client();

  // The first deploy of a slug gives 201 and version 1; the redeploy below gives 200 and version
  // 2.
  auto created = deploy(client, "hello-world", "hello-world");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201) << created->body;
  const auto first = bodyOf(created);
  EXPECT_EQ(first["slug"], "hello-world");
  EXPECT_EQ(first["version"], 1);
  EXPECT_EQ(first["status"], "ACTIVE");
  EXPECT_EQ(first["verify_jwt"], true);
  EXPECT_EQ(first["import_map"], false);
  EXPECT_EQ(first["entrypoint_path"], "index.ts");
  // The form of a random UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(first["id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")));
  EXPECT_TRUE(first["created_at"].is_number_integer());
  // The list must return the very object that the deploy answered with, field for field.
  EXPECT_EQ(listFunctions(client), json::array({first}));

  auto redeployed = deploy(client, "hello-world", "Hello World");
  ASSERT_TRUE(redeployed);
  EXPECT_EQ(redeployed->status, 200) << redeployed->body;
  const auto second = bodyOf(redeployed);
  EXPECT_EQ(second["version"], 2);
  EXPECT_EQ(second["name"], "Hello World");
  // A redeploy keeps the identity of the function: the id and the creation time stay, while the
  // name and the version change.
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["created_at"], first["created_at"]);
  // Not strictly greater, because both deploys may fall within the same tick of the clock.
  EXPECT_GE(second["updated_at"].get<std::int64_t>(), first["updated_at"].get<std::int64_t>());
  EXPECT_EQ(listFunctions(client), json::array({second}));

  const std::string path = std::string(kFunctions) + "/hello-world";
  auto bundle = client.Get(path + "/body", RunningInstance::keyHeader());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->status, 200);
  auto deleted = client.Delete(path, RunningInstance::keyHeader());
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200);
  EXPECT_TRUE(bodyOf(deleted)["message"].is_string()) << deleted->body;
  // A second delete is an error, not a quiet success, and its text names the slug.
  expectError(client.Delete(path, RunningInstance::keyHeader()), 404, "hello-world");
  expectError(client.Get(path + "/body", RunningInstance::keyHeader()), 404);
  EXPECT_EQ(listFunctions(client), json::array());
}

TEST(InstanceServer, RefusesBadDeploysStoresNothingAndKeepsServing) {
  RunningInstance instance;
  auto client = instance.client();
  // Good files shared by most cases, so that each request has just the one flaw its label names.
  const std::vector<FormFile> index = {{"index.ts", "export {};"}};
  struct Case {
    std::string what;
    std::string query;
    std::string contentType;
    std::string body;
    std::string error;
  };
  // The query column is the slug in the URL and the error column is a part of the expected
  // message. The unterminated form is cut at 150 bytes: its slug part takes the first 112, so the
  // cut falls inside the next delimiter line. Forms that lack a field are written out by hand,
  // since deployForm writes both fields every time.
  const Case cases[] = {
      {"JSON body", "f", "application/json", metadataFor("f"), "multipart/form-data"},
      {"no body", "f", "text/plain", "", "multipart/form-data"},
      {"unterminated form", "f", kFormType, deployForm("f", metadataFor("f"), index).substr(0, 150),
       "malformed"},
      {"boundary missing", "f", "multipart/form-data", deployForm("f", metadataFor("f"), index),
       "malformed"},
      {"no slug field", "f", kFormType,
       std::string("--") + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + metadataFor("f") +
           "\r\n--" + kBoundary + "--\r\n",
       "missing form field \"slug\""},
      {"no metadata field", "f", kFormType,
       std::string("--") + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"slug\"\r\n\r\nf" + "\r\n--" + kBoundary +
           "--\r\n",
       "missing form field \"metadata\""},
      {"metadata not JSON", "f", kFormType, deployForm("f", "{entrypoint_path:", index),
       "not valid JSON"},
      {"metadata an array", "f", kFormType, deployForm("f", "[]", index), "JSON object"},
      {"no entry point", "f", kFormType, deployForm("f", R"({"name":"f"})", index),
       "\"entrypoint_path\" is missing"},
      {"entry point of the wrong kind", "f", kFormType,
       deployForm("f", R"({"entrypoint_path":1})", index), "\"entrypoint_path\" must be"},
      {"verify_jwt of the wrong kind", "f", kFormType,
       deployForm("f", R"({"entrypoint_path":"index.ts","verify_jwt":"no"})", index),
       "\"verify_jwt\" must be"},
      {"entry point not uploaded", "f", kFormType,
       deployForm("f", metadataFor("f", "main.ts"), index), "\"main.ts\" is not among"},
      {"no files", "f", kFormType, deployForm("f", metadataFor("f"), {}), "is not among"},
      {"slug query missing", "", kFormType, deployForm("f", metadataFor("f"), index),
       "query parameter \"slug\""},
      {"slugs differ", "g", kFormType, deployForm("f", metadataFor("f"), index), "does not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty query column leaves the slug parameter out altogether instead of sending it empty.
    const std::string path =
        c.query.empty() ? std::string(kFunctions) + "/deploy" : deployPath(c.query);
    expectError(client.Post(path, RunningInstance::keyHeader(), c.body, c.contentType), 400,
                c.error);
  }
  EXPECT_EQ(listFunctions(client), json::array());
  // The same slug now gets 201 and not 200, so none of the refused deploys left a function behind.
  auto good = deploy(client, "f", "f");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 201) << good->body;
}

TEST(InstanceServer, RefusesBodiesAboveTheLimitWhetherDeclaredOrChunked) {
  constexpr std::size_t kLimit = 4096;
  RunningInstance instance(kLimit);
  auto client = instance.client();
  client.set_keep_alive(true);
  // One byte over the limit, so the file alone is too large even before the form around it is
  // counted.
  const std::string big(kLimit + 1, 'x');

  expectError(client.Post(deployPath("big"), RunningInstance::keyHeader(),
                          deployForm("big", metadataFor("big"), {{"index.ts", big}}), kFormType),
              413);
  // Without a declared length the body arrives in chunks and is counted.
  std::size_t sent = 0;
  expectError(client.Post(
                  kSecrets, RunningInstance::keyHeader(),
                  [&](std::size_t, httplib::DataSink& sink) {
                    // The client calls this again and again: 16 writes of 1024 bytes make 16384,
                    // four times the limit, and the next call ends the body. No length is
                    // announced at any point.
                    if (sent < 4 * kLimit) {
                      sink.write(big.data(), 1024);
                      sent += 1024;
                    } else {
                      sink.done();
                    }
                    return true;
                  },
                  "application/json"),
              413);
  // Well-formed requests are served afterwards, each on a connection of its own.
  auto small = deploy(client, "small", "small");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 201) << small->body;
  EXPECT_EQ(listFunctions(client).size(), 1u);
  // Both refused bodies were read to their end: nothing of them was taken
  // for a request of its own.
  client.stop();
  const std::string log = instance.log();
  // Four requests, four lines: two refusals, one deploy and one list. Leftover body bytes read as
  // a request would add another.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
}

TEST(InstanceServer, MatchesSlugsAndFileNamesAfterDecoding) {
  RunningInstance instance;
  auto client = instance.client();
  // The blank, the slash, the question mark and the two bytes of é all need encoding in a URL. The
  // form carries the slug raw, so the two match only after the URL is decoded.
  const std::string slug = "a b/c?\xc3\xa9";
  const std::string encoded = "a%20b%2Fc%3F%C3%A9";
  // The second name holds a backslash and a quote, which deployForm escapes in the part header.
  // The store must get it back without the added backslashes.
  const std::vector<FormFile> files = {{"index.ts", "main"}, {"dir\\we\"ird.ts", "odd"}};
  auto created = client.Post(deployPath(encoded), RunningInstance::keyHeader(),
                             deployForm(slug, metadataFor("n"), files), kFormType);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201) << created->body;
  EXPECT_EQ(listFunctions(client)[0]["slug"], slug);

  // The result has two layers, and both must hold a value before the double dereference below.
  auto stored = instance.store().functionFiles(slug);
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  const auto& kept = **stored;
  // The files keep their upload order, so the odd name is found at index 1.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.at(1).name, "dir\\we\"ird.ts");
  EXPECT_EQ(kept.at(1).content, "odd");

  // A base URL with a trailing "/" leads to "//api/...".
  auto bundle = client.Get(std::string("/").append(kFunctions) + "/" + encoded + "/body",
                           RunningInstance::keyHeader());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->status, 200);
  auto deleted =
      client.Delete(std::string(kFunctions) + "/" + encoded, RunningInstance::keyHeader());
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200) << deleted->body;
}

TEST(InstanceServer, KeepsSecretsOnlyAsDigests) {
  RunningInstance instance;
  auto client = instance.client();
  // The blanks make it a text that cannot turn up in the files by chance, which the search at the
  // end relies on.
  const std::string value = "correct horse battery staple";
  auto created = client.Post(kSecrets, RunningInstance::keyHeader(),
                             json::array({{{"name", "TOKEN"}, {"value", value}},
                                          {{"name", "OTHER"}, {"value", "x\"\\&<\n"}}})
                                 .dump(),
                             "application/json");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201) << created->body;
  // The answer to the POST must not echo the value either.
  EXPECT_EQ(created->body.find(value), std::string::npos);

  auto listed = bodyOf(client.Get(kSecrets, RunningInstance::keyHeader()));
  // Sorted by name, so OTHER comes first although TOKEN was sent first.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["name"], "OTHER");
  // The digest covers the decoded value: the quote, backslash and line feed themselves, not their
  // JSON escapes.
  EXPECT_EQ(listed[0]["value"], sha256Hex("x\"\\&<\n"));
  EXPECT_EQ(listed[1]["name"], "TOKEN");
  EXPECT_EQ(listed[1]["value"], sha256Hex(value));
  EXPECT_TRUE(std::regex_match(listed[1]["updated_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));

  // A name that does not exist is no error: OTHER is deleted and MISSING is passed over with a
  // 200.
  auto deleted = client.Delete(kSecrets, RunningInstance::keyHeader(), R"(["OTHER","MISSING"])",
                               "application/json");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200) << deleted->body;
  listed = bodyOf(client.Get(kSecrets, RunningInstance::keyHeader()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "TOKEN");

  // Neither the database nor its journal holds the value in the clear.
  instance.stop();
  for (const auto& entry : std::filesystem::directory_iterator(instance.dataDir().path())) {
    EXPECT_EQ(testsupport::readFile(entry.path()).find(value), std::string::npos) << entry.path();
  }
}

TEST(InstanceServer, RefusesBadSecretRequestsAsAWhole) {
  // Builds an array of count empty objects: 3 gives [{},{},{}]. The first one is written up front,
  // so the loop starts at 1.
  const auto emptyObjects = [](std::size_t count) {
    std::string text = "[{}";
    for (std::size_t i = 1; i < count; ++i) text += ",{}";
    return text + "]";
  };
  RunningInstance instance;
  auto client = instance.client();
  struct Case {
    std::string method;
    std::string body;
    std::string error;
  };
  // The two reserved names follow a valid OK entry, so a server that worked entry by entry would
  // already have acted on OK. The nesting allowed depends on the method: POST with [["A","v"]]
  // gets as far as the complaint about objects, while DELETE with [["OK"]] is already too deep. In
  // the last case 100000 commas separate 100001 places.
  const Case cases[] = {
      {"POST", "not json", "JSON array"},
      {"POST", R"({"name":"A","value":"v"})", "JSON array"},
      {"POST", R"([["A","v"]])", "JSON object"},
      {"POST", R"([{"name":"A"}])", "\"value\""},
      {"POST", R"([{"name":"A","value":1}])", "\"value\""},
      {"POST", R"([{"name":"","value":"v"}])", "\"name\""},
      {"POST", R"([{"value":"v"}])", "\"name\""},
      {"POST", R"([{"name":"OK","value":"v"},{"name":"SUPABASE_URL","value":"v"}])",
       "\"SUPABASE_URL\" is reserved"},
      {"DELETE", R"(["OK","SUPABASE_ANON_KEY"])", "\"SUPABASE_ANON_KEY\" is reserved"},
      {"DELETE", R"([1])", "\"name\""},
      {"DELETE", R"("OK")", "JSON array"},
      // Nesting deeper than the shape needs is refused before it is parsed.
      {"POST", std::string(100000, '[') + std::string(100000, ']'), "JSON array"},
      {"POST", R"([{"name":"A","value":"v","extra":{"deeper":[]}}])", "JSON array"},
      {"DELETE", R"([["OK"]])", "JSON array"},
      // So is a flat body of more values than any instance has secrets.
      {"POST", emptyObjects(100001), "JSON array"},
      {"DELETE", "[" + std::string(100000, ',') + "1]", "JSON array"},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters, because some of these bodies run to 200000 bytes.
    SCOPED_TRACE(c.method + " " + c.body.substr(0, 80));
    auto result =
        c.method == "POST"
            ? client.Post(kSecrets, RunningInstance::keyHeader(), c.body, "application/json")
            : client.Delete(kSecrets, RunningInstance::keyHeader(), c.body, "application/json");
    expectError(result, 400, c.error);
    // Error texts must not quote the secret value back. The quotes are part of the search, so a
    // plain letter v in the message does not count.
    EXPECT_EQ(result->body.find("\"v\""), std::string::npos);
  }
  // Empty also means that the valid OK entry, sent together with a reserved name, was not stored.
  EXPECT_EQ(bodyOf(client.Get(kSecrets, RunningInstance::keyHeader())), json::array());
  // Brackets inside a value are no nesting.
  auto stored = client.Post(kSecrets, RunningInstance::keyHeader(),
                            R"([{"name":"A","value":"[[{\"\\}]"}])", "application/json");
  // The value also holds an escaped quote and an escaped backslash. The nesting check must follow
  // both to know where the string ends, or it would count the brackets.
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 201) << stored->body;
}

TEST(InstanceServer, LogsOneLinePerRequestWithoutQueriesKeysOrValues) {
  RunningInstance instance;
  auto client = instance.client();
  // Four requests with a known outcome each: 201, 401, 201 and 200. They match the expected lines
  // below.
  deploy(client, "logged", "logged");
  client.Get(kFunctions, RunningInstance::keyHeader("wrong-key"));
  client.Post(kSecrets, RunningInstance::keyHeader(), R"([{"name":"S","value":"secret-value"}])",
              "application/json");
  // The key is also put into the query here, where a log of the full target would show it.
  client.Get(std::string(kFunctions) + "?apiKey=" + kKey, RunningInstance::keyHeader());

  const std::string log = instance.log();
  const std::string prefix = "/api/edge-api/v1/projects/default";
  // The path may hold neither a blank nor a question mark, so a line with its query left in does
  // not match.
  const std::regex line(R"((GET|POST) /[^ ?]+ \d{3} \d+ms)");
  std::istringstream lines(log);
  std::vector<std::string> seen;
  for (std::string text; std::getline(lines, text);) {
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    // Cuts the line at its last blank to drop the time, which differs from run to run: "GET /x 200
    // 3ms" becomes "GET /x 200".
    seen.push_back(text.substr(0, text.rfind(' ')));
  }
  // A line is written once the answer is sent, so a client's next request may
  // be logged first by another worker.
  std::vector<std::string> expected = {
      "POST " + prefix + "/functions/deploy 201", "GET " + prefix + "/functions 401",
      "POST " + prefix + "/secrets 201", "GET " + prefix + "/functions 200"};
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
  // Covers the right key, the wrong one and the secret value, wherever in the log they might
  // appear.
  EXPECT_EQ(log.find(kKey), std::string::npos);
  EXPECT_EQ(log.find("wrong-key"), std::string::npos);
  EXPECT_EQ(log.find("secret-value"), std::string::npos);
}

TEST(InstanceServer, CountsEveryVersionUnderConcurrentRedeploys) {
  RunningInstance instance;
  // Four threads with five deploys each make 20: one must create the function and the other 19
  // must redeploy it.
  constexpr int kThreads = 4;
  constexpr int kDeploysEach = 5;
  std::atomic<int> created = 0;
  std::atomic<int> redeployed = 0;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied, because the loop goes on changing it while the threads run. The
    // rest is taken by reference and outlives them, since they are joined below.
    threads.emplace_back([&, t] {
      auto client = instance.client();
      for (int i = 0; i < kDeploysEach; ++i) {
        // All threads use the slug "busy", so they compete for one version counter; only the name
        // tells them apart.
        auto result = deploy(client, "busy", "busy " + std::to_string(t));
        // Only counted here and checked after the join. A request that fails or gets another
        // status adds to neither count, so the totals come out short.
        if (result && result->status == 201) ++created;
        if (result && result->status == 200) ++redeployed;
        // Mixes reads in between the writes; its answer is not looked at.
        client.Get(kFunctions, RunningInstance::keyHeader());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(redeployed, kThreads * kDeploysEach - 1);
  auto client = instance.client();
  // Version 20 after 20 deploys. Had two of them read the same old version, the number would be
  // lower.
  EXPECT_EQ(listFunctions(client)[0]["version"], kThreads * kDeploysEach);
}

}  // namespace
}  // namespace zolvi::instance
