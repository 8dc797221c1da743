/*
 * Runs SQL on one SQLite connection and recycles its prepared statements. A text goes through
 * prepare_cached(), which hands out an idle statement or compiles one; the Statement is bound,
 * stepped and read, and its release puts it back on the list it came from. Transactions and
 * savepoints send their own control statements down the same path and ask SQLite, not a flag of
 * their own, whether a transaction is still open. Statements and guards hold plain pointers to the
 * heap-allocated Connection, so these stay good when the Db is moved but not when it is destroyed.
 */
#include "db/db.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <unordered_map>
#include <vector>

namespace morvika::db {
namespace detail {

// Transparent hashing, together with std::equal_to<>, lets find() take a string_view, so a cache
// hit builds no std::string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct Connection {
  sqlite3* handle = nullptr;
  // Idle prepared statements per SQL text. A statement in use is out of its list and comes back when its
  // Statement releases it; map elements stay where they are across rehashing, so a Statement keeps a
  // pointer to its list.
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>> idle;
  // Counts statements prepared for the cache, idle or in use, and never goes down, since they are
  // finalized only with the connection. Two overlapping uses of one text make it 2; two uses in
  // turn leave it at 1.
  std::size_t cached = 0;

  ~Connection() {
    for (auto& [sql, stmts] : idle) {
      for (sqlite3_stmt* s : stmts) sqlite3_finalize(s);
    }
    // close_v2 defers the close should a statement still be alive somewhere.
    if (handle != nullptr) sqlite3_close_v2(handle);
  }

  // Read this right after the failing call: the message belongs to the connection and a later call
  // on it may replace it.
  Error last_error() const { return Error(sqlite3_errmsg(handle)); }
};

}  // namespace detail

namespace {

// Semicolons count as blank, so "SELECT 1; ;" is still one statement. A trailing SQL comment does
// not, and makes prepare_raw() refuse the text.
bool only_blank(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') return false;
  }
  return true;
}

Result<sqlite3_stmt*> prepare_raw(detail::Connection& c, std::string_view sql, unsigned flags) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(c.handle, sql.data(), static_cast<int>(sql.size()), flags, &stmt, &tail);
  if (rc != SQLITE_OK) return fail(c.last_error());
  // SQLite reports success with no statement for text that is empty or only a comment.
  if (stmt == nullptr) return fail("bos SQL cumlesi");
  if (tail != nullptr && !only_blank(tail, sql.data() + sql.size())) {
    sqlite3_finalize(stmt);
    return fail("tek cumle beklenirken birden cok SQL cumlesi: {}", sql);
  }
  return stmt;
}

// Going through the cache means BEGIN, COMMIT and the like are compiled once per connection; the
// statement is back on its list when this returns.
Status run_plain(detail::Connection& c, std::string_view sql) {
  auto st = TRY(detail::prepare_cached(c, sql));
  return st.run();
}

// Autocommit is off from BEGIN until COMMIT or ROLLBACK, and SQLite turns it back on itself when
// an error rolls the whole transaction back.
bool in_transaction(const detail::Connection& c) {
  return sqlite3_get_autocommit(c.handle) == 0;
}

}  // namespace

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      home_(std::exchange(other.home_, nullptr)),
      bind_error_(other.bind_error_),
      bind_error_pos_(other.bind_error_pos_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far goes back to its cache list, or is finalized, before its pointers
    // are overwritten; otherwise it would be lost.
    release();
    conn_ = std::exchange(other.conn_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    home_ = std::exchange(other.home_, nullptr);
    bind_error_ = other.bind_error_;
    bind_error_pos_ = other.bind_error_pos_;
  }
  return *this;
}

Statement::~Statement() {
  release();
}

void Statement::release() {
  if (stmt_ == nullptr) return;
  if (home_ == nullptr) {
    sqlite3_finalize(stmt_);
  } else {
    // The reset ends the statement's hold on its read or write, even if it was left halfway
    // through its rows. It keeps the bindings, so they are cleared separately; otherwise the next
    // user of this text could run with old values.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    home_->push_back(stmt_);
  }
  stmt_ = nullptr;
  conn_ = nullptr;
  home_ = nullptr;
}

void Statement::note_bind(int rc, int pos) {
  // Only the first failure is kept. Binding positions 1 to 3 on a statement with two parameters
  // records position 3, and step() then fails without running anything.
  if (rc != SQLITE_OK && bind_error_ == 0) {
    bind_error_ = rc;
    bind_error_pos_ = pos;
  }
}

Statement& Statement::bind(int pos, std::nullptr_t) {
  note_bind(sqlite3_bind_null(stmt_, pos), pos);
  return *this;
}

Statement& Statement::bind(int pos, std::int64_t v) {
  note_bind(sqlite3_bind_int64(stmt_, pos, v), pos);
  return *this;
}

Statement& Statement::bind(int pos, double v) {
  note_bind(sqlite3_bind_double(stmt_, pos, v), pos);
  return *this;
}

Statement& Statement::bind(int pos, std::string_view v) {
  // SQLite binds a null pointer as NULL; an empty view is the empty text.
  const char* data = v.data() != nullptr ? v.data() : "";
  // SQLITE_TRANSIENT makes SQLite take its own copy at once, so the caller's text may be gone by
  // the time step() runs.
  note_bind(sqlite3_bind_text64(stmt_, pos, data, v.size(), SQLITE_TRANSIENT, SQLITE_UTF8), pos);
  return *this;
}

Result<bool> Statement::step() {
  if (bind_error_ != 0) {
    return fail("sql parametresi ?{} baglanamadi: {}", bind_error_pos_, sqlite3_errstr(bind_error_));
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(conn_->last_error());
}

Status Statement::run() {
  while (TRY(step())) {
  }
  return {};
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

bool Statement::is_null(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

std::int64_t Statement::get_int(int col) const {
  return sqlite3_column_int64(stmt_, col);
}

double Statement::get_double(int col) const {
  return sqlite3_column_double(stmt_, col);
}

std::string_view Statement::get_text_view(int col) const {
  // The text must be fetched before its length: this call may convert the value to UTF-8, and
  // sqlite3_column_bytes() then gives the size of the converted form.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (p == nullptr) return {};
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::string Statement::get_text(int col) const {
  return std::string(get_text_view(col));
}

namespace detail {

// Taking a statement off its list is what marks it as in use, so a nested query with the same text
// finds the list empty and gets a statement of its own. Both return to the same list later.
Result<Statement> prepare_cached(Connection& c, std::string_view sql) {
  auto it = c.idle.find(sql);
  if (it != c.idle.end() && !it->second.empty()) {
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    return Statement(&c, stmt, &it->second);
  }
  sqlite3_stmt* stmt = TRY(prepare_raw(c, sql, SQLITE_PREPARE_PERSISTENT));
  // The iterator is still good here because prepare_raw() leaves the map alone. The new list
  // starts empty and is filled on release; a text that fails to compile adds no entry.
  if (it == c.idle.end()) it = c.idle.emplace(std::string(sql), std::vector<sqlite3_stmt*>{}).first;
  ++c.cached;
  return Statement(&c, stmt, &it->second);
}

}  // namespace detail

// ---- Db ----

Db::Db(std::unique_ptr<detail::Connection> conn) : conn_(std::move(conn)) {}
Db::Db(Db&&) noexcept = default;
Db& Db::operator=(Db&&) noexcept = default;
Db::~Db() = default;

Result<Db> Db::open(const std::filesystem::path& path, OpenMode mode) {
  const std::string& native = path.native();
  // c_str() ends at the first NUL, so SQLite would otherwise open a different, shorter path.
  if (native.find('\0') != std::string::npos) return fail("veritabani yolunda NUL karakteri var");
  int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case OpenMode::read_write_create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::read_write: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::read_only: flags |= SQLITE_OPEN_READONLY; break;
  }
  // SQLite would create a new file readable by anyone (0644 less the umask); its -wal and -shm files take
  // the database file's mode. An empty file is a new database to SQLite, so the file is made private
  // first. Special names (":memory:", "", URIs) are left to SQLite.
  if (mode == OpenMode::read_write_create && !native.empty() && native != ":memory:" && !native.starts_with("file:")) {
    // O_EXCL leaves an existing file and its mode untouched. A failure here is not reported, as
    // the open below gives the error that counts.
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  auto conn = std::make_unique<detail::Connection>();
  int rc = sqlite3_open_v2(native.c_str(), &conn->handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. The message is taken from it
    // before the return destroys conn, which closes it.
    Error e(conn->handle != nullptr ? sqlite3_errmsg(conn->handle) : sqlite3_errstr(rc));
    return fail(std::move(e));
  }
  sqlite3_extended_result_codes(conn->handle, 1);
  return Db(std::move(conn));
}

// Stops at the first failing statement; those before it keep their effect unless the batch or the
// caller has a transaction open.
Status Db::exec(std::string_view sql) {
  // sqlite3_exec() needs NUL-terminated text, which a string_view does not promise.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(conn_->handle, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  Error e(message != nullptr ? message : sqlite3_errmsg(conn_->handle));
  sqlite3_free(message);
  return fail(std::move(e));
}

Result<Statement> Db::prepare(std::string_view sql) {
  return detail::prepare_cached(*conn_, sql);
}

Result<Statement> Db::prepare_uncached(std::string_view sql) {
  sqlite3_stmt* stmt = TRY(prepare_raw(*conn_, sql, 0));
  // Without a home list, release() finalizes the statement instead of keeping it.
  return Statement(conn_.get(), stmt, nullptr);
}

Result<Transaction> Db::begin() {
  // IMMEDIATE takes the write lock now, so a competing writer shows up here and not at the first
  // write.
  TRY(run_plain(*conn_, "BEGIN IMMEDIATE"));
  return Transaction(conn_.get());
}

Result<Savepoint> Db::savepoint(std::string_view name) {
  // An identifier cannot be a bound parameter, so the name is part of the text, and each distinct
  // name adds its own cache entries.
  TRY(run_plain(*conn_, fmt::format("SAVEPOINT {}", name)));
  return Savepoint(conn_.get(), std::string(name));
}

bool Db::in_transaction() const {
  // Qualified because the member's name hides the free function.
  return morvika::db::in_transaction(*conn_);
}

std::int64_t Db::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(conn_->handle);
}

std::int64_t Db::changes() const {
  return sqlite3_changes64(conn_->handle);
}

std::size_t Db::cached_statement_count() const {
  return conn_->cached;
}

sqlite3* Db::raw() const {
  return conn_->handle;
}

// ---- Transaction ----

Transaction::~Transaction() {
  // ROLLBACK fails when no transaction is open, hence the check for one SQLite has already ended.
  if (conn_ != nullptr && in_transaction(*conn_)) (void)run_plain(*conn_, "ROLLBACK");
}

Status Transaction::commit() {
  if (conn_ == nullptr) return fail("islem zaten bitti");
  TRY(run_plain(*conn_, "COMMIT"));
  // Cleared only after COMMIT succeeds. If it fails, say because the database is busy, the
  // transaction may still be open, and the destructor then rolls it back.
  conn_ = nullptr;
  return {};
}

Status Transaction::rollback() {
  if (conn_ == nullptr) return fail("islem zaten bitti");
  detail::Connection* conn = std::exchange(conn_, nullptr);
  // A transaction SQLite has already rolled back counts as success, since its changes are gone.
  if (!in_transaction(*conn)) return {};
  return run_plain(*conn, "ROLLBACK");
}

// ---- Savepoint ----

Savepoint::~Savepoint() {
  // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack, so RELEASE has to
  // follow it.
  if (conn_ == nullptr || !in_transaction(*conn_)) return;
  // An error that already rolled the whole transaction back leaves nothing to return to.
  (void)run_plain(*conn_, fmt::format("ROLLBACK TO {}", name_));
  (void)run_plain(*conn_, fmt::format("RELEASE {}", name_));
}

Status Savepoint::release() {
  if (conn_ == nullptr) return fail("islem zaten bitti");
  detail::Connection* conn = std::exchange(conn_, nullptr);
  // For a savepoint that started the transaction itself, RELEASE acts as COMMIT.
  return run_plain(*conn, fmt::format("RELEASE {}", name_));
}

}  // namespace morvika::db
