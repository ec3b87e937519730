// The throwaway cluster of the tests (scripts/pg-test-cluster.sh), as its
// state file describes it, and straight libpq connections to it: what the
// driver answers is compared with what the same SQL gives through them.
//
// The state file's path comes in P2SPG_TEST_CLUSTER. Without it, or with a
// cluster that does not answer, every test fails: the tests never skip.

#ifndef P2SPG_TESTS_TEST_CLUSTER_H_
#define P2SPG_TESTS_TEST_CLUSTER_H_

#include <libpq-fe.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vldb::pg::testing {

struct Cluster {
  std::string socketDir, port, database, user, password;

  static const Cluster& get() {
    static const Cluster cluster = read();
    return cluster;
  }

  // The server over TCP at the cluster's port, as a host names it.
  std::string tcpServer() const { return "127.0.0.1:" + port; }

  // Adds the test role's logon values, with `server` as "Server", to a
  // host's logon values (anything with add(name, text)).
  template <typename Logon>
  void addLogon(Logon& logon, const std::string& server) const {
    logon.add(u"Server", server);
    logon.add(u"Database", database);
    logon.add(u"User ID", user);
    logon.add(u"Password", password);
  }

 private:
  static Cluster read() {
    const char* path = std::getenv("P2SPG_TEST_CLUSTER");
    if (path == nullptr) throw std::runtime_error("P2SPG_TEST_CLUSTER is not set");
    std::ifstream in(path);
    if (!in) throw std::runtime_error(std::string("no cluster state file ") + path);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return {values["PG_SOCKET_DIR"], values["PG_PORT"], values["PG_DATABASE"],
            values["PG_USER"], values["PG_PASSWORD"]};
  }
};

// Rows of text; a null value reads "<null>".
using Rows = std::vector<std::vector<std::string>>;

// A straight libpq connection as the test role, over the socket.
class Reference {
 public:
  Reference() {
    const Cluster& c = Cluster::get();
    const char* keys[] = {"host", "port", "dbname", "user", "password", "client_encoding",
                          "options", nullptr};
    const char* values[] = {c.socketDir.c_str(), c.port.c_str(), c.database.c_str(),
                            c.user.c_str(),      c.password.c_str(), "UTF8",
                            "-c TimeZone=UTC", nullptr};
    connection_ = PQconnectdbParams(keys, values, 0);
    if (PQstatus(connection_) != CONNECTION_OK) {
      throw std::runtime_error(std::string("the test cluster does not answer: ") +
                               PQerrorMessage(connection_));
    }
  }
  ~Reference() { PQfinish(connection_); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  Rows rows(const std::string& sql, const std::vector<std::string>& parameters = {}) {
    std::vector<const char*> values;
    for (const std::string& p : parameters) values.push_back(p.c_str());
    PGresult* result = PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                    nullptr, values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
      const std::string message = PQresultErrorMessage(result);
      PQclear(result);
      throw std::runtime_error(sql + ": " + message);
    }
    Rows out;
    for (int r = 0; r < PQntuples(result); ++r) {
      std::vector<std::string> row;
      for (int f = 0; f < PQnfields(result); ++f) {
        row.push_back(PQgetisnull(result, r, f) ? "<null>" : PQgetvalue(result, r, f));
      }
      out.push_back(std::move(row));
    }
    PQclear(result);
    return out;
  }

 private:
  PGconn* connection_ = nullptr;
};

}  // namespace vldb::pg::testing

#endif  // P2SPG_TESTS_TEST_CLUSTER_H_
