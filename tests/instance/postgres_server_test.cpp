// The tests' throwaway PostgreSQL: it answers through libpq, with the
// password over TCP, survives a restart of its cluster, and leaves nothing
// behind.

#include "support/postgres.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <filesystem>
#include <memory>
#include <string>

namespace testsupport {
namespace {

// The first column of the first row of `sql`, or the connection's error.
std::string answer(const std::string& conninfo, const char* sql) {
  // libpq hands back a connection object even when connecting fails, so the error path below must
  // finish it too.
  std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(conninfo.c_str()), PQfinish);
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    return std::string("error: ") + PQerrorMessage(connection.get());
  }
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql), PQclear);
  // Only a statement that returns rows passes: a CREATE TABLE ends in PGRES_COMMAND_OK and would
  // come back as an error.
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
    return std::string("error: ") + PQresultErrorMessage(result.get());
  }
  return PQgetvalue(result.get(), 0, 0);
}

TEST(PostgresServer, AnswersRestartsAndLeavesNothingBehind) {
  // Declared outside the block so that the path outlives the server, whose end the last check
  // looks at.
  std::filesystem::path socketDir;
  {
    auto server = PostgresServer::start();
    ASSERT_TRUE(server.has_value()) << server.error().message;
    auto database = (*server)->createDatabase();
    ASSERT_TRUE(database.has_value()) << database.error().message;
    EXPECT_EQ(answer(*database, "SELECT 40 + 2"), "42");
    // The number is the major version followed by four digits: 150004 is 15.4.
    EXPECT_EQ(answer(*database, "SHOW server_version_num").substr(0, 2), "15");
    EXPECT_EQ(answer(*database, "SHOW listen_addresses"), "127.0.0.1");

    std::string wrong = *database;
    // Needs the password to stand verbatim in the connection string; replace() throws if find()
    // gives npos.
    wrong.replace(wrong.find((*server)->password()), (*server)->password().size(), "wrong");
    EXPECT_NE(answer(wrong, "SELECT 1").find("password authentication failed"), std::string::npos);

    ASSERT_TRUE(
        (*server)->execute("postgres", "CREATE TABLE kept (n int); INSERT INTO kept VALUES (7)"));
    ASSERT_TRUE((*server)->stop());
    // rfind at position 0 is a prefix test for the text answer() puts before a failure.
    EXPECT_EQ(answer(*database, "SELECT 1").rfind("error: ", 0), 0u);
    ASSERT_TRUE((*server)->startAgain());
    EXPECT_EQ(answer((*server)->conninfo("postgres"), "SELECT n FROM kept"), "7");

    const auto info = (*server)->socketConninfo("postgres");
    // Skips the five characters of "host=" and ends at the first space: "host=/tmp/x port=5433"
    // gives "/tmp/x".
    socketDir = info.substr(5, info.find(' ') - 5);
    // The slash binds before +=, which appends without a separator: port 5433 gives
    // ".s.PGSQL.5433".
    EXPECT_TRUE(
        std::filesystem::exists(socketDir / ".s.PGSQL." += std::to_string((*server)->port())));
  }
  EXPECT_FALSE(std::filesystem::exists(socketDir));
}

TEST(PostgresServer, SharedOneGivesAFreshDatabaseEachTime) {
  auto server = sharedPostgres();
  ASSERT_TRUE(server.has_value()) << server.error().message;
  auto first = (*server)->createDatabase();
  auto second = (*server)->createDatabase();
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_NE(*first, *second);
  EXPECT_EQ(answer(*second, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "0");
}

}  // namespace
}  // namespace testsupport
