// A thin RAII layer over the SQLite C API. One `Db` is one connection; statements are prepared once per SQL
// text and kept on the connection, so a store function simply writes its SQL where it uses it:
//
//   auto st = TRY(db.query("SELECT name, price FROM menu_items WHERE id = ?1", id));
//   while (TRY(st.step())) {
//     auto [name, price] = st.row<std::string, double>();
//   }
//   TRY(db.run("UPDATE menu_items SET price = ?2 WHERE id = ?1", id, price));
//   std::optional<std::string> v = TRY(db.query_value<std::string>("SELECT value FROM meta WHERE key = ?1", k));
//
// Parameters are positional (?1, ?2, ... or ?) and bound from values: SQL is never built from input text.
// An error carries SQLite's own message ("UNIQUE constraint failed: orders.uid"), so callers add their
// context with .context("...").
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace morvika::db {

class Db;
class Statement;
class Transaction;
class Savepoint;

namespace detail {
struct Connection;
Result<Statement> prepare_cached(Connection& conn, std::string_view sql);
}  // namespace detail

// A prepared statement in use. Obtained from Db::prepare/query; when it goes out of scope it is reset,
// its bindings are cleared and it returns to the connection's cache. It must not outlive its Db.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binding, by 1-based position as in the SQL text. A failed bind (a position the statement does not
  // have) is kept and reported by the next step().
  Statement& bind(int pos, std::nullptr_t);
  Statement& bind(int pos, std::nullopt_t) { return bind(pos, nullptr); }
  Statement& bind(int pos, std::int64_t v);
  Statement& bind(int pos, double v);
  Statement& bind(int pos, std::string_view v);
  Statement& bind(int pos, const std::string& v) { return bind(pos, std::string_view(v)); }
  Statement& bind(int pos, const char* v) { return v == nullptr ? bind(pos, nullptr) : bind(pos, std::string_view(v)); }
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, std::int64_t>) Statement& bind(int pos, T v) {
    return bind(pos, static_cast<std::int64_t>(v));
  }
  Statement& bind(int pos, float v) { return bind(pos, static_cast<double>(v)); }
  template <class T>
  Statement& bind(int pos, const std::optional<T>& v) {
    if (!v) return bind(pos, nullptr);
    return bind(pos, *v);
  }
  // Binds the arguments to positions 1..n.
  template <class... A>
  Statement& bind_all(const A&... args) {
    int pos = 0;
    (bind(++pos, args), ...);
    return *this;
  }

  // Advances to the next row: true when a row is there, false when the statement is done.
  Result<bool> step();
  // Steps until done, ignoring any rows.
  Status run();

  // Column reads of the current row, 0-based. NULL reads as 0, 0.0 or "" unless read as std::optional.
  int column_count() const;
  bool is_null(int col) const;
  std::int64_t get_int(int col) const;
  double get_double(int col) const;
  std::string get_text(int col) const;
  // Valid until the next step, reset or read of the same column as another type.
  std::string_view get_text_view(int col) const;

  // T is an integral type, bool, double, std::string or std::optional of one of them.
  template <class T>
  T get(int col) const;
  // The first sizeof...(T) columns as a tuple.
  template <class... T>
  std::tuple<T...> row() const {
    return row_impl<T...>(std::index_sequence_for<T...>{});
  }

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Db;
  friend Result<Statement> detail::prepare_cached(detail::Connection& conn, std::string_view sql);
  using Home = std::vector<sqlite3_stmt*>;
  Statement(detail::Connection* conn, sqlite3_stmt* stmt, Home* home) : conn_(conn), stmt_(stmt), home_(home) {}
  void release();
  void note_bind(int rc, int pos);

  template <class... T, std::size_t... I>
  std::tuple<T...> row_impl(std::index_sequence<I...>) const {
    return std::tuple<T...>(get<T>(static_cast<int>(I))...);
  }

  detail::Connection* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  Home* home_ = nullptr;  // the cache list the statement returns to; none for an uncached one
  int bind_error_ = 0;    // SQLite result code of the first failed bind
  int bind_error_pos_ = 0;
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
T Statement::get(int col) const {
  if constexpr (detail::is_optional<T>::value) {
    if (is_null(col)) return std::nullopt;
    return get<typename T::value_type>(col);
  } else if constexpr (std::is_same_v<T, bool>) {
    return get_int(col) != 0;
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(get_int(col));
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(get_double(col));
  } else {
    static_assert(std::is_same_v<T, std::string>, "unsupported column type");
    return get_text(col);
  }
}

enum class OpenMode {
  read_write_create,  // the store: opens or creates
  read_write,
  read_only,
};

// One SQLite connection. Opened in multi-thread mode (no SQLite mutex of its own): a Db is used by one
// thread at a time, which SharedDb guarantees for the store's connection. Movable, not copyable.
class Db {
 public:
  // Opens `path` (flags: the mode's plus URI and NOMUTEX). A path holding a NUL byte cannot be opened.
  static Result<Db> open(const std::filesystem::path& path, OpenMode mode = OpenMode::read_write_create);

  Db(Db&&) noexcept;
  Db& operator=(Db&&) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // Runs a batch of statements separated by semicolons, without parameters.
  Status exec(std::string_view sql);

  // A statement from the connection's cache (prepared on first use of the text). Should the same text be in
  // use already (a query run while iterating the same query), a second statement is prepared for it.
  Result<Statement> prepare(std::string_view sql);
  // A statement prepared for one use and finalized afterwards: schema changes and other one-off texts that
  // would only fill the cache.
  Result<Statement> prepare_uncached(std::string_view sql);

  // Prepared (cached) and bound to the arguments, ready to step.
  template <class... A>
  Result<Statement> query(std::string_view sql, const A&... args) {
    Statement st = TRY(prepare(sql));
    st.bind_all(args...);
    return st;
  }
  // Prepares, binds and runs a statement to completion.
  template <class... A>
  Status run(std::string_view sql, const A&... args) {
    Statement st = TRY(prepare(sql));
    st.bind_all(args...);
    return st.run();
  }
  // The first column of the first row, or none when there is no row.
  template <class T, class... A>
  Result<std::optional<T>> query_value(std::string_view sql, const A&... args) {
    Statement st = TRY(prepare(sql));
    st.bind_all(args...);
    if (!TRY(st.step())) return std::optional<T>();
    return std::optional<T>(st.get<T>(0));
  }

  // BEGIN IMMEDIATE; see Transaction.
  Result<Transaction> begin();
  // SAVEPOINT `name`; see Savepoint. The name is an identifier of our own code, never outside input.
  Result<Savepoint> savepoint(std::string_view name);
  bool in_transaction() const;

  std::int64_t last_insert_rowid() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

  // Statements currently held by the cache (in use or idle).
  std::size_t cached_statement_count() const;
  sqlite3* raw() const;

 private:
  explicit Db(std::unique_ptr<detail::Connection> conn);
  std::unique_ptr<detail::Connection> conn_;
};

// A write transaction: BEGIN IMMEDIATE when made, COMMIT by commit(), ROLLBACK when it goes out of scope
// without a successful commit (including on every early return through TRY). Transactions do not nest:
// BEGIN inside one fails. It must not outlive its Db.
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Status commit();
  // Ends the transaction now, undoing its changes.
  Status rollback();

 private:
  friend class Db;
  explicit Transaction(detail::Connection* conn) : conn_(conn) {}
  detail::Connection* conn_;  // none once committed or rolled back
};

// A savepoint: nests inside an open transaction (or starts one when there is none). release() keeps its
// changes as part of the enclosing transaction; going out of scope without a release rolls back to it and
// drops it, so a failed step leaves the enclosing transaction as it was before the step. It must not outlive
// its Db.
class Savepoint {
 public:
  Savepoint(Savepoint&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)), name_(std::move(other.name_)) {}
  Savepoint& operator=(Savepoint&&) = delete;
  Savepoint(const Savepoint&) = delete;
  ~Savepoint();

  Status release();

 private:
  friend class Db;
  Savepoint(detail::Connection* conn, std::string name) : conn_(conn), name_(std::move(name)) {}
  detail::Connection* conn_;  // none once released or rolled back
  std::string name_;
};

}  // namespace morvika::db
