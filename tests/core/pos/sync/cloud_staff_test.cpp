/*
 * Checks fetching the cloud's staff list against a scripted fake cloud: which answers yield a
 * list, no list or an error, and when no request may leave at all. A test prepares the config and
 * the canned reply, runs fetch_cloud_staff, and compares the result as one string built by
 * outcome. The fake cloud also records what it received, which is how the tests prove the path,
 * the token and the absence of a request.
 */
#include "pos/sync/cloud_staff.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_cloud.hpp"
#include "support/hostile_tokens.hpp"

namespace morvika::pos {
namespace {

using morvika::testing::CannedResponse;
using morvika::testing::FakeCloud;

// Keeps the three results apart in one string: a failure is "error: " plus its chain, an empty
// optional is "none", and a list is its JSON. An empty list reads "[]", so it can't be mistaken
// for "none".
std::string outcome(const Result<std::optional<std::vector<CloudStaff>>>& r) {
  if (!r) return "error: " + r.error().chain();
  if (!*r) return "none";
  return to_text(JsonValue<std::vector<CloudStaff>>::write(**r));
}

class CloudStaffFetch : public ::testing::Test {
 protected:
  CloudStaffFetch() {
    // Despite this trailing slash the request must arrive at exactly /api/v1/pos/staff, so joining
    // base and path may not double the slash.
    config.api_base = cloud.base_url() + "/";
    config.device_token = "cihaz-anahtari";
  }
  // Registers the reply again on each call; table-driven tests rely on the newest one replacing
  // the one before.
  std::string answer(int status, std::string body) {
    cloud.on("GET", "/api/v1/pos/staff", CannedResponse{status, std::move(body)});
    return outcome(fetch_cloud_staff(config));
  }

  FakeCloud cloud;
  config::Config config;
};

// Positional and keyed rows may be mixed in one list. Missing trailing values get defaults, so [9]
// becomes empty texts and is_active false, and the unknown key x is dropped.
TEST_F(CloudStaffFetch, AsksWithTheDeviceTokenAndReadsObjectsAndArrays) {
  EXPECT_EQ(answer(200, R"({"data":{"staff":[{"id":7},[8,"Ayşe","a@ornek.com","manager",true],[9],)"
                        R"({"id":10,"name":"Can","email":"c@ornek.com","role":"waiter","is_active":true,"x":1}]}})"),
            R"([{"id":7,"name":"","email":"","role":"","is_active":false},)"
            R"({"id":8,"name":"Ayşe","email":"a@ornek.com","role":"manager","is_active":true},)"
            R"({"id":9,"name":"","email":"","role":"","is_active":false},)"
            R"({"id":10,"name":"Can","email":"c@ornek.com","role":"waiter","is_active":true}])");
  auto req = cloud.requests().at(0);
  EXPECT_EQ(req.path, "/api/v1/pos/staff");
  EXPECT_EQ(req.header("Authorization"), "Bearer cihaz-anahtari");
}

// A `data` key that is present decides where the list is looked for: with `data` null, the `staff`
// beside it is ignored. A 404 means no list, not a failure, while a 500 fails.
TEST_F(CloudStaffFetch, ContainerAndStatusRules) {
  const std::string no_staff = "error: staff sync: yanitta 'staff' alani yok (sozlesme disi govde)";
  const std::string not_in_form = "error: staff sync: 'staff' listesi cozumlenemedi: yanıt beklenen biçimde değil: ";
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {200, R"({"data":{"staff":[]}})", "[]"},
      {200, R"({"staff":[]})", "[]"},
      {200, R"({"data":null,"staff":[{"id":1}]})", no_staff},
      {200, R"({"data":{"users":[]}})", no_staff},
      {200, R"([1,2])", no_staff},
      // A list of another form: where it strays, in Turkish; the reader's English is for the log.
      {200, R"({"staff":[{"name":"Ali"}]})", not_in_form + "1. öğe: `id` alanı eksik"},
      {200, R"({"staff":[{"id":1,"name":null}]})",
       not_in_form + "1. öğe: `name` alanı: metin bekleniyordu, null geldi"},
      {200, R"({"staff":[[1,"a","b","c",true,false]]})",
       not_in_form + "1. öğe: liste 6 öğe içeriyor; en fazla 5 öğe olabilir"},
      {200, R"({"staff":{"id":1}})", not_in_form + "liste bekleniyordu, nesne geldi"},
      {404, "", "none"},
      {500, "boom", "error: staff sync hatasi: HTTP 500"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.status, c.body), c.expected) << c.body;
  // Only the prefix is compared, so the wording of the parse error may change freely.
  EXPECT_TRUE(answer(200, "<html>").starts_with("error: ")) << "a body that is not JSON";
}

// A token that would write header lines of its own, or that no request could carry, is never sent: the fetch
// fails and the cloud hears nothing.
TEST_F(CloudStaffFetch, ATokenThatCouldNeverBeSentIsNeverSent) {
  // A valid reply stands ready, so the expected error can only come from the token check.
  cloud.on("GET", "/api/v1/pos/staff", CannedResponse{200, R"({"staff":[]})"});
  for (const auto& refused : testing::refused_tokens()) {
    SCOPED_TRACE(refused.what);
    config.device_token = refused.token;
    EXPECT_EQ(outcome(fetch_cloud_staff(config)), "error: " + refused.reason);
  }
  EXPECT_TRUE(cloud.requests().empty());
}

// A blank token or an empty base address is no error here: the result is "none". The token is
// restored before the second case so that the empty address alone decides it.
TEST_F(CloudStaffFetch, NothingIsAskedWithoutACloudPairing) {
  config.device_token = "  ";
  EXPECT_EQ(outcome(fetch_cloud_staff(config)), "none");
  config.device_token = "cihaz-anahtari";
  config.api_base = "";
  EXPECT_EQ(outcome(fetch_cloud_staff(config)), "none");
  EXPECT_TRUE(cloud.requests().empty());
}

}  // namespace
}  // namespace morvika::pos
