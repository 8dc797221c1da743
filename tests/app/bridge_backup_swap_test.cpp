// The test bridge as a separate process while the backup the page verifies and restores has its name
// swapped, again and again, between a hard link of a good backup and a FIFO: every call answers, and the
// process still ends on SIGTERM (a handler held for ever by a FIFO would keep it alive).
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "app/bridge_process.hpp"
#include "config/paths.hpp"
#include "support/name_swapper.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace morvika {
namespace {

namespace fs = std::filesystem;

class BridgeBackupSwap : public ::testing::Test {
 protected:
  static std::string invoke(httplib::Client& client, const std::string& command, const Json& args) {
    auto r = client.Post(("/invoke/" + command).c_str(), args.dump(), "application/json");
    if (!r) return "no answer";
    return fmt::format("{} {}", r->status, r->body);
  }

  testing::TempHome home;
  testing::BridgeProcess bridge;
};

TEST_F(BridgeBackupSwap, VerifyAndRestoreAnswerWhileTheBackupIsSwappedForAFifo) {
  constexpr int kCallsPerThread = 20;
  constexpr int kVerifyThreads = 3;
  httplib::Client client("127.0.0.1", bridge.port());
  std::string taken = invoke(client, "pos_backup_now", Json::object());
  constexpr std::string_view kOk = R"(200 {"ok":true,"value":)";
  ASSERT_TRUE(taken.starts_with(kOk)) << taken;
  Json info = Json::parse(taken.substr(kOk.size(), taken.size() - kOk.size() - 1));
  const fs::path good = info["path"].get<std::string>();
  const std::string digest = info["sha256"].get<std::string>();

  const fs::path name = config::backups_dir() / "pos-el-degistiren.db";
  ASSERT_EQ(::link(good.c_str(), name.c_str()), 0);
  // The same backup under another name keeps the same digest.
  testing::write_text(fs::path(name.string() + ".sha256"), digest);
  // The commands answer with the canonical path.
  const std::string quoted_name = to_text(Json(fs::canonical(name).string()));
  const std::string verified = fmt::format(
      R"(200 {{"ok":true,"value":{{"path":{},"size_bytes":{},"sha256":"{}","checksum_ok":true,"integrity_ok":true}}}})",
      quoted_name, fs::file_size(good), digest);
  const std::string requested =
      fmt::format(R"(200 {{"ok":true,"value":{{"backup_path":{},"sha256":"{}"}}}})", quoted_name, digest);
  const std::string refused =
      fmt::format(R"(200 {{"ok":false,"error":{}}})",
                  to_text(Json("yedek okunamadi: " + fs::canonical(name).string() + ": normal bir dosya değil")));
  const Json args{{"path", name.string()}, {"expectedSha256", digest}};

  std::mutex mutex;
  std::vector<std::string> unexpected;
  int answered = 0;
  auto calls = [&](const std::string& command, const std::string& good_answer) {
    httplib::Client own("127.0.0.1", bridge.port());
    for (int i = 0; i < kCallsPerThread; ++i) {
      std::string got = invoke(own, command, args);
      std::lock_guard lock(mutex);
      ++answered;
      if (got != good_answer && got != refused) unexpected.push_back(command + ": " + got);
    }
  };
  {
    testing::NameSwapper swapper(good, name);
    swapper.wait_for_swaps(2);
    std::vector<std::thread> callers;
    for (int t = 0; t < kVerifyThreads; ++t) callers.emplace_back(calls, "pos_verify_backup", verified);
    callers.emplace_back(calls, "pos_restore_backup", requested);
    for (auto& c : callers) c.join();
    EXPECT_EQ(swapper.failure(), "");
  }
  EXPECT_EQ(answered, (kVerifyThreads + 1) * kCallsPerThread);
  EXPECT_TRUE(unexpected.empty()) << fmt::format("{}", fmt::join(unexpected, "\n"));

  int status = bridge.stop();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace morvika
