/*
 * Runs the backup, restore, verify, restart and share-image commands through the real command
 * table, with a temporary home and a test store. A restore command does not swap the database
 * itself: it writes a marker file, so the tests tell acceptance from refusal by that file and by
 * the audit rows. Unsent sync rows or an open day block a restore unless it is forced, and a
 * forced one is recorded once the marker is written. State carries over between the calls of one
 * test, so a login made earlier decides what later commands may do.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/paths.hpp"
#include "db/db.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/registry.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/null_sink.hpp"
#include "pos/backup/backup.hpp"
#include "support/fake_token_store.hpp"
#include "support/db_shape.hpp"
#include "support/staff_fixture.hpp"
#include "util/timestamp.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

// The first placeholder takes the number of unsent rows, the second an optional addition about an
// open day. With 3 and an empty text only the count is named; with 0 and the addition the open day
// is the sole cause.
constexpr std::string_view kBlocked =
    "POS_ERR:RESTORE_BLOCKED:geri yükleme reddedildi: {} senkronlanmamış kayıt{}. Yönetici onayıyla yine de devam "
    "edilebilir (bu kayıtlar KAYBOLUR).";

class BackupCommands : public ::testing::Test {
 protected:
  // ctx, store and shell are declared further down but are already constructed when this body
  // runs. The context shares the store that the helpers write to, so rows inserted by SQL are seen
  // by the commands.
  BackupCommands() {
    ctx.db = std::make_shared<db::SharedDb>(store.shared());
    ctx.agent = std::make_shared<agent::AgentHandle>(std::make_shared<testing::NullSink>());
    ctx.shell = shell;
  }

  // The slot travels with the call and the future waits for its answer. Success comes back as JSON
  // text and failure as "err " plus the message, so one string comparison covers both, and a
  // leading brace is enough to show that an object was answered.
  std::string call(std::string name, Json args = Json::object()) {
    auto [slot, future] = answer_future();
    invoke_command(table, ctx, CommandCall{std::move(name), std::move(args), std::move(slot)});
    auto a = future.get();
    return a ? to_text(*a) : "err " + a.error();
  }
  // Returns 0 if the answer is not JSON. ADD_FAILURE records the failure with the answer but does
  // not stop the test.
  std::int64_t create_staff(std::string name, std::string pin, std::string role) {
    std::string answer = call("pos_staff_create", Json{{"name", name}, {"pin", pin}, {"role", role}});
    auto parsed = parse_json(answer);
    if (!parsed) ADD_FAILURE() << answer;
    return parsed ? (*parsed)["id"].get<std::int64_t>() : 0;
  }
  void sql(std::string_view text) { ASSERT_TRUE(store.lock()->exec(text)); }
  // Rows get entity ids 1 to n and keys k0 to k(n-1), all with 0 attempts, so they count as still
  // to be sent. The keys start at k0 on every call, so a second call in the same test would repeat
  // them.
  void queue_unsent(int n) {
    for (int i = 0; i < n; ++i) {
      // Taken anew for each row and released at the end of the pass, so no lock is left when a
      // command runs next.
      auto db = store.lock();
      ASSERT_TRUE(db->run("INSERT INTO sync_queue(entity_type, entity_local_id, operation, payload_json, "
                          "idempotency_key, attempts, created_at) VALUES('order', ?1, 'order.create', '{}', ?2, 0, "
                          "'2025-03-07T10:00:00+00:00')",
                          i + 1, fmt::format("k{}", i)));
    }
  }
  // action | new_value | reason | approved_by, one line per audit row.
  std::vector<std::string> audit_rows() {
    std::vector<std::string> out;
    auto db = store.lock();
    // Only actions beginning with "restore" are read, so audit rows of other kinds do not disturb
    // the comparisons. ref, which holds the backup path, is the second value in each line, and a
    // missing approver is written as NULL.
    auto st = *db->query(
        "SELECT action, ref, new_value, reason, approved_by FROM pos_audit_log WHERE action LIKE 'restore%' ORDER BY "
        "local_id");
    while (st.step().value()) {
      auto approver = st.get<std::optional<std::int64_t>>(4);
      out.push_back(fmt::format("{}|{}|{}|{}|{}", st.get<std::string>(0), st.get<std::string>(1),
                                st.get<std::string>(2), st.get<std::string>(3),
                                approver ? std::to_string(*approver) : "NULL"));
    }
    return out;
  }
  // Goes straight to the backup function and not through the command, so it works whoever is
  // logged in. On failure it records the error and returns an empty path.
  fs::path take_backup() {
    auto info = pos::create_backup(store.shared());
    EXPECT_TRUE(info.has_value()) << (info ? "" : info.error().chain());
    return info ? fs::path(info->path) : fs::path();
  }

  testing::CheapPinHashing cheap;
  testing::ScopedClock clock{testing::test_instant()};
  // Members are constructed in this order and destroyed in reverse, so the temporary home is there
  // before the store and the context are built and outlives them both.
  testing::TempHome home;
  testing::ScopedTokenStore tokens;
  testing::TestStore store;
  std::shared_ptr<testing::FakeShell> shell = std::make_shared<testing::FakeShell>();
  AppContext ctx;
  CommandTable table = build_command_table();
};

TEST_F(BackupCommands, RestoreIsBlockedByUnsentRowsOrAnOpenDayAndRecordsWhy) {
  fs::path backup = take_backup();
  queue_unsent(3);
  // This row has used up 50 attempts and is not counted as pending: the queue holds four rows, but
  // the refusal speaks of 3.
  sql("INSERT INTO sync_queue(entity_type, entity_local_id, operation, payload_json, idempotency_key, attempts, "
      "created_at) VALUES('order', 9, 'order.create', '{}', 'dead', 50, '2025-03-07T10:00:00+00:00')");
  EXPECT_EQ(call("pos_restore_backup", Json{{"path", backup.string()}}), "err " + fmt::format(kBlocked, 3, ""));
  EXPECT_FALSE(fs::exists(config::pending_restore_path()));

  sql("DELETE FROM sync_queue");
  // With the queue emptied, the open day alone must block the restore. The row has no closing
  // time, which makes the day an open one.
  sql("INSERT INTO day_sessions(z_no, opened_at) VALUES(1, '2025-03-07T06:00:00+00:00')");
  EXPECT_EQ(call("pos_restore_backup", Json{{"path", backup.string()}, {"force", false}}),
            "err " + fmt::format(kBlocked, 0, " ve açık bir gün var"));

  std::string reason = "force=false — bekleyen senkron ve/veya açık gün nedeniyle reddedildi";
  // Refusals are recorded too, each with the state that caused it. Nobody approved anything, so
  // the approver is NULL.
  EXPECT_EQ(audit_rows(), (std::vector<std::string>{
                              "restore_backup_blocked|" + backup.string() + "|pending=3 day_open=false|" + reason + "|NULL",
                              "restore_backup_blocked|" + backup.string() + "|pending=0 day_open=true|" + reason + "|NULL",
                          }));
  EXPECT_FALSE(fs::exists(config::pending_restore_path()));
}

TEST_F(BackupCommands, ForcedRestoreKeepsTheApprovingManagerAndWritesTheMarker) {
  // The manager logs in first and the cashier, who gets id 2, logs in after. The restore below
  // therefore runs in the cashier's session and needs the manager's PIN on top of force.
  std::int64_t manager = create_staff("Ayşe", "1357", "yonetici");
  ASSERT_EQ(call("pos_staff_login", Json{{"staffId", manager}, {"pin", "1357"}}).substr(0, 1), "{");
  create_staff("Can", "2468", "kasiyer");
  ASSERT_EQ(call("pos_staff_login", Json{{"staffId", 2}, {"pin", "2468"}}).substr(0, 1), "{");
  fs::path backup = take_backup();
  queue_unsent(2);

  EXPECT_EQ(call("pos_restore_backup", Json{{"path", backup.string()}, {"force", true}}),
            "err POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli");
  std::string answer =
      call("pos_restore_backup", Json{{"path", backup.string()}, {"force", true}, {"approverPin", "1357"}});
  // Computed here from the file itself, so the digest in the answer is checked against an
  // independent value.
  std::string digest = pos::sha256_file(backup).value();
  EXPECT_EQ(answer, fmt::format(R"({{"backup_path":"{}","sha256":"{}"}})", fs::canonical(backup).string(), digest));
  // The row names the manager whose PIN approved the restore, not the cashier who is logged in. It
  // keeps the path as it was passed, while the answer holds the canonical one.
  EXPECT_EQ(audit_rows(),
            (std::vector<std::string>{"restore_backup_forced|" + backup.string() +
                                      "|pending=2 day_open=false|force=true — bekleyen senkron ve/veya açık güne "
                                      "rağmen devam edildi|" +
                                      std::to_string(manager)}));
  // The marker's content is exactly the text that was answered, so both name the same file and
  // digest.
  EXPECT_EQ(testing::read_text(config::pending_restore_path()), answer);
}

TEST_F(BackupCommands, NothingPendingMeansNoAuditRowAndARefusedForcedRestoreWritesNothing) {
  fs::path backup = take_backup();
  EXPECT_EQ(parse_json(call("pos_restore_backup", Json{{"path", backup.string()}})).value()["backup_path"],
            fs::canonical(backup).string());
  EXPECT_TRUE(audit_rows().empty());
  // The accepted restore left a marker. It has to go, or the checks below that no marker exists
  // would fail for the wrong reason.
  fs::remove(config::pending_restore_path());

  fs::path outside = home.home() / "elsewhere.db";
  // A sound copy in the wrong place, so its location is the only ground for refusing it. The
  // broken file is the reverse: the right directory but not a database.
  fs::copy_file(backup, outside);
  fs::path broken = config::backups_dir() / "pos-bozuk.db";
  testing::write_text(broken, "SQLite değil");
  // One unsent row gives force something to override; with nothing pending no audit row is written
  // anyway, and its absence would prove nothing.
  queue_unsent(1);
  // The forced row says the restore went on: a path or a file the restore refuses leaves no such row, and
  // nothing else either.
  struct Case {
    // The refusal is compared as a prefix, because the message for a missing file goes on after
    // the colon. That missing file also lies outside the backup directory, yet it is reported as
    // missing: existence is checked before location.
    Json args;
    std::string refusal;
  } cases[] = {
      {Json{{"path", outside.string()}, {"force", true}},
       "err yedek dosyası izinli dizinlerin dışında (yalnız yedekleme dizini)"},
      {Json{{"path", (home.home() / "yok.db").string()}, {"force", true}}, "err yedek dosyası bulunamadı: "},
      {Json{{"path", broken.string()}, {"force", true}},
       "err yedek butunluk kontrolunden gecemedi (bozuk) — geri yukleme iptal"},
      {Json{{"path", backup.string()}, {"force", true}, {"expectedSha256", std::string(64, '0')}},
       "err yedek checksum uyusmuyor — geri yukleme iptal"},
  };
  // A snapshot of the database's rows. Comparing it after all four refusals catches any write, not
  // just an audit row.
  const std::string before = testing::rows_of(*store.lock());
  for (const auto& c : cases) {
    EXPECT_TRUE(call("pos_restore_backup", c.args).starts_with(c.refusal)) << c.args.dump();
    EXPECT_FALSE(fs::exists(config::pending_restore_path())) << c.args.dump();
  }
  EXPECT_EQ(testing::rows_of(*store.lock()), before);

  // Once the file is accepted and the marker written, the forced row follows.
  EXPECT_TRUE(call("pos_restore_backup", Json{{"path", backup.string()}, {"force", true}}).starts_with("{"));
  EXPECT_TRUE(fs::exists(config::pending_restore_path()));
  EXPECT_EQ(audit_rows().size(), 1u);
}

// A FIFO (or any file that is not a regular one) where a backup is expected would hold every reader for
// ever: it is refused before a byte is read, in the backup directory and in the second one alike.
TEST_F(BackupCommands, AFifoInABackupDirectoryIsRefusedAtOnce) {
  fs::path second = home.home() / "ikinci";
  fs::create_directories(second);
  // This setting is what makes the second directory one that backups may be read from.
  ASSERT_TRUE(store.lock()->run("INSERT INTO meta(key, value) VALUES('backup_extra_dir', ?1)", second.string()));
  fs::path backup = take_backup();
  queue_unsent(1);
  for (const fs::path& dir : {config::backups_dir(), second}) {
    // The name has the form of an ordinary backup, so only the kind of file can be the reason for
    // the refusal.
    fs::path fifo = dir / "pos-2025-03-07-1200.db";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string refusal =
        fmt::format("err yedek okunamadi: {}: normal bir dosya değil", fs::canonical(fifo).string());
    // Both commands give the same text, with the canonical path in it. Force does not get past
    // this check.
    EXPECT_EQ(call("pos_verify_backup", Json{{"path", fifo.string()}}), refusal);
    EXPECT_EQ(call("pos_restore_backup", Json{{"path", fifo.string()}, {"force", true}}), refusal);
    EXPECT_FALSE(fs::exists(config::pending_restore_path()));
  }
  EXPECT_TRUE(audit_rows().empty());
  // The listing passes over it; the real backup is still there.
  Json listed = parse_json(call("pos_list_backups")).value();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["path"], backup.string());
}

TEST_F(BackupCommands, BackupNowListAndVerify) {
  // Hides the fixture's clock of the same name for this test and sets a time whose minute, 21:14
  // UTC, appears in the file names below.
  testing::ScopedClock clock{*parse_rfc3339("2026-12-14T21:14:30.5Z")};
  std::string taken = call("pos_backup_now");
  Json info = parse_json(taken).value();
  ASSERT_TRUE(info.contains("path")) << taken;
  EXPECT_TRUE(fs::exists(info["path"].get<std::string>()));

  // A second one in the same instant is a file of its own, listed before the first.
  sql("INSERT INTO meta(key, value) VALUES('ikinci', '1')");
  // Names are only precise to the minute, so the second backup of 21:14 gets the suffix -2 instead
  // of replacing the first.
  Json later = parse_json(call("pos_backup_now")).value();
  EXPECT_EQ(fs::path(later["path"].get<std::string>()).filename(), "pos-2026-12-14-2114-2.db");

  // A file copied in by hand keeps its own name part as its time.
  fs::copy_file(info["path"].get<std::string>(), config::backups_dir() / "pos-elden.db");
  Json listed = parse_json(call("pos_list_backups")).value();
  ASSERT_EQ(listed.size(), 3u);
  // The part between "pos-" and ".db" is not a date here, so it is given as it stands.
  EXPECT_EQ(listed[0]["created_at"], "elden");
  EXPECT_EQ(listed[1]["path"], later["path"]);
  EXPECT_EQ(listed[1]["sha256"], later["sha256"]);
  // The row inserted between the two backups makes their contents differ, so equal digests would
  // mean the wrong file had been read.
  EXPECT_NE(later["sha256"], info["sha256"]);
  // A backup's own name gives the minute it was taken, as an instant, whatever the machine's zone.
  for (int i : {1, 2}) EXPECT_EQ(listed[i]["created_at"], "2026-12-14T21:14:00+00:00");
  EXPECT_EQ(listed[2]["path"], info["path"]);
  EXPECT_EQ(listed[2]["sha256"], info["sha256"]);
  EXPECT_TRUE(listed[2]["copied_to"].is_null());

  // "00" cannot match a SHA-256 digest. Verifying reports the mismatch as a value and judges the
  // integrity separately, whereas a path that does not exist is an error.
  Json check = parse_json(call("pos_verify_backup", Json{{"path", info["path"]}, {"expectedSha256", "00"}})).value();
  EXPECT_EQ(check["checksum_ok"], false);
  EXPECT_EQ(check["integrity_ok"], true);
  EXPECT_TRUE(call("pos_verify_backup", Json{{"path", (home.home() / "x.db").string()}})
                  .starts_with("err yedek dosyası bulunamadı: "));
}

TEST_F(BackupCommands, OnlyThisProgramsDatabaseVerifiesAsSoundAndCanBeRestored) {
  fs::path backup = take_backup();
  // SQLite opens an empty file as a valid database without tables, so an integrity check alone
  // would accept it. It is the list of required tables that refuses it.
  fs::path empty = config::backups_dir() / "pos-bos.db";
  testing::write_text(empty, "");
  fs::path foreign = config::backups_dir() / "pos-yabanci.db";
  // The database object is a temporary, closed at the end of the statement, so the file is
  // complete before the commands read it.
  ASSERT_TRUE(db::Db::open(foreign).value().exec("CREATE TABLE notlar(metin TEXT)"));
  fs::path newer = config::backups_dir() / "pos-yeni.db";
  fs::copy_file(backup, newer);
  // The copy is sound apart from its schema version, 99 against a highest supported 33, so nothing
  // else can cause the refusal.
  ASSERT_TRUE(db::Db::open(newer, db::OpenMode::read_write).value().exec("PRAGMA user_version = 99"));
  const std::string not_ours =
      "err yedek dosyası bu programın veritabanı değil: eksik tablolar: meta, staff, sessions, orders, order_items, "
      "sync_queue";
  struct Case {
    fs::path file;
    std::string refusal;
  } cases[] = {
      {empty, not_ours},
      {foreign, not_ours},
      {newer, "err yedek daha yeni bir sürümden: şema sürümü 99, bu program en çok 33 sürümünü açabilir"},
  };
  // Verifying only answers integrity_ok false for these files; the restore names the reason.
  // Neither leaves a marker.
  for (const auto& c : cases) {
    Json check = parse_json(call("pos_verify_backup", Json{{"path", c.file.string()}})).value();
    EXPECT_EQ(check["integrity_ok"], false) << c.file;
    EXPECT_EQ(call("pos_restore_backup", Json{{"path", c.file.string()}}), c.refusal);
    EXPECT_FALSE(fs::exists(config::pending_restore_path())) << c.file;
  }
  // The untouched backup passes both commands, which shows that the refusals above come from the
  // changed contents and not from the directory or the name pattern.
  EXPECT_EQ(parse_json(call("pos_verify_backup", Json{{"path", backup.string()}})).value()["integrity_ok"], true);
  EXPECT_TRUE(call("pos_restore_backup", Json{{"path", backup.string()}}).starts_with(R"({"backup_path":)"));
}

TEST_F(BackupCommands, ALinkIsNotListedAndAPathWithANulIsRefused) {
  fs::path backup = take_backup();
  testing::write_text(home.home() / "gizli.txt", "root:x:0:0:root:/root:/bin/bash\n");
  // The link's name fits the pattern of a backup, so it is left out of the listing for being a
  // link and not for what it is called.
  fs::create_symlink(home.home() / "gizli.txt", config::backups_dir() / "pos-x.db");
  Json listed = parse_json(call("pos_list_backups")).value();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["path"], backup.string());

  // Cut at the NUL, this path would name the backup itself and pass every later check.
  std::string cut = backup.string() + std::string(1, '\0') + "/../../../../etc/passwd";
  const std::string refused = "err yedek dosyası yolu geçersiz (NUL karakteri içeriyor)";
  EXPECT_EQ(call("pos_verify_backup", Json{{"path", cut}}), refused);
  EXPECT_EQ(call("pos_restore_backup", Json{{"path", cut}}), refused);
  EXPECT_FALSE(fs::exists(config::pending_restore_path()));
}

TEST_F(BackupCommands, AdministrationNeedsAManagerButAPendingRestartDoesNot) {
  std::int64_t manager = create_staff("Ayşe", "1357", "yonetici");
  ASSERT_EQ(call("pos_staff_login", Json{{"staffId", manager}, {"pin", "1357"}}).substr(0, 1), "{");
  // Created while the manager is logged in; the cashier's own login after it replaces that
  // session, so the commands below run without a manager's rights.
  std::int64_t cashier = create_staff("Can", "2468", "kasiyer");
  ASSERT_EQ(call("pos_staff_login", Json{{"staffId", cashier}, {"pin", "2468"}}).substr(0, 1), "{");
  for (const char* command : {"pos_backup_now", "pos_list_backups", "pos_restart_app"})
    EXPECT_EQ(call(command), "err bu işlem için yönetici yetkisi gerekir") << command;
  EXPECT_TRUE(shell->calls().empty());

  // Written by hand to stand for an accepted restore that waits for a restart. The same cashier
  // who was just refused may now restart the program, and the fake desktop records it.
  testing::write_text(config::pending_restore_path(), R"({"backup_path":"/x","sha256":null})");
  EXPECT_EQ(call("pos_restart_app"), "null");
  EXPECT_EQ(shell->calls(), std::vector<std::string>{"restart"});
}

TEST_F(BackupCommands, ShareImageKeepsASafeFileNameInsideTheShareFolder) {
  // 70 emoji of four bytes each make 280 bytes, more than a directory entry holds. None of them
  // survives the cleaning, so the default name is used.
  std::string emoji_name;
  for (int i = 0; i < 70; ++i) emoji_name += "😀";
  // requested is the name sent by the page and saved the one expected in the share folder. Leading
  // directories are dropped, and so are spaces and question marks: "../../etc/gün sonu?.png"
  // becomes "günsonu.png". The 300 letters are cut to 251, which with ".png" makes the 255 bytes
  // that a file name may have.
  struct Case {
    std::string requested;
    std::string saved;
  } cases[] = {
      {"../../etc/gün sonu?.png", "günsonu.png"},
      {"rapor/Özet_2025-03-07.png", "Özet_2025-03-07.png"},
      {"", "gun-sonu.png"},
      {"a/..", "gun-sonu.png"},
      {"?!*", "gun-sonu.png"},
      // Names that clean to no name at all, only dots or only an extension: never a hidden file that the
      // next such save overwrites, nor the folder above.
      {emoji_name + ".png", "gun-sonu.png"},
      {"?..", "gun-sonu.png"},
      {"...", "gun-sonu.png"},
      {"-_.png", "gun-sonu.png"},
      // A name with something to it keeps it, without the dots that would hide it.
      {"..gizli.png", "gizli.png"},
      {" .Z2.png", "Z2.png"},
      // A name without an extension is saved as the picture it is; one cut to fit keeps it too.
      {"tablo", "tablo.png"},
      {"özet.", "özet.png"},
      {"çizelge/", "çizelge.png"},
      {std::string(300, 'a'), std::string(251, 'a') + ".png"},
  };
  for (const auto& c : cases) {
    std::string answer = call("pos_save_share_image", Json{{"fileName", c.requested}, {"bytes", {137, 80, 78, 71}}});
    fs::path expected = config::config_dir() / "paylasim" / c.saved;
    EXPECT_EQ(answer, to_text(Json(expected.string()))) << c.requested;
    // 137 is 0x89, and 80, 78, 71 are the letters P, N, G. The escape ends at 89 because P is not
    // a hexadecimal digit.
    EXPECT_EQ(testing::read_text(expected), "\x89PNG") << c.requested;
  }
  // Looks through the whole folder and not just at the expected names, so a hidden file left
  // behind by any of the saves is found as well.
  for (const auto& entry : fs::directory_iterator(config::config_dir() / "paylasim"))
    EXPECT_FALSE(entry.path().filename().string().starts_with('.')) << entry.path();
  // Whatever somebody planted at the name, a link above all, is replaced and never written through.
  testing::TempDir outside;
  testing::write_text(outside / "baskasinin.txt", "dokunulmaz");
  fs::path planted = config::config_dir() / "paylasim" / "rapor.png";
  // The link points at a file outside the share folder. After the save that file must be
  // unchanged, and the name must hold a regular file with the picture.
  fs::create_symlink(outside / "baskasinin.txt", planted);
  EXPECT_EQ(call("pos_save_share_image", Json{{"fileName", "rapor.png"}, {"bytes", {137, 80, 78, 71}}}),
            to_text(Json(planted.string())));
  EXPECT_EQ(testing::read_text(outside / "baskasinin.txt"), "dokunulmaz");
  EXPECT_FALSE(fs::is_symlink(planted));
  EXPECT_EQ(testing::read_text(planted), "\x89PNG");
  // Only the owner may read or write the saved picture; the mode must not be taken over from
  // whatever stood there before.
  EXPECT_EQ(testing::permission_bits(planted), 0600);

  // A name longer than a directory entry holds (a Turkish letter takes two bytes) is shortened before its
  // extension, whole letters only, instead of failing the save.
  std::string long_name;
  for (int i = 0; i < 130; ++i) long_name += "ğ";
  // 130 letters of two bytes make 260 bytes. With ".png" taken off the 255 allowed, 251 remain,
  // which would split a letter in half, so the cut falls at 250 bytes, or 125 letters.
  fs::path shortened = config::config_dir() / "paylasim" / (long_name.substr(0, 250) + ".png");
  EXPECT_EQ(
      call("pos_save_share_image", Json{{"fileName", "rapor/" + long_name + ".png"}, {"bytes", {137, 80, 78, 71}}}),
      to_text(Json(shortened.string())));
  EXPECT_EQ(testing::read_text(shortened), "\x89PNG");

  // An empty picture is refused for its size. A value of 256 does not fit in a byte and is refused
  // earlier, as a bad argument, with its position counted from 1.
  EXPECT_EQ(call("pos_save_share_image", Json{{"fileName", "a.png"}, {"bytes", Json::array()}}),
            "err görsel boyutu geçersiz (0-10 MB aralığında olmalı)");
  EXPECT_EQ(call("pos_save_share_image", Json{{"fileName", "a.png"}, {"bytes", {256}}}),
            "err `pos_save_share_image` komutunun `bytes` değeri geçersiz: 1. öğe: 0 ile 255 arasında bir tam sayı "
            "bekleniyordu, tam sayı 256 geldi");
}

}  // namespace
}  // namespace morvika::app
