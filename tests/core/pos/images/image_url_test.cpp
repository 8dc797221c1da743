#include "pos/images/image_url.hpp"

#include <gtest/gtest.h>

namespace morvika::pos {
namespace {

TEST(ImageUrl, OnlyPublicHttpsHostsAreAllowed) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://cdn.example.com/urun/1.png", true},
      {"https://cdn.example.com:8443/a/b/kofte.png?v=3", true},
      {"https://8.8.8.8/x.jpg", true},
      {"https://100.64.0.1/x.jpg", true},  // reserved but not one of the refused ranges
      {"https://172.32.0.1/x.jpg", true},
      {"https://192.169.0.1/x.jpg", true},
      {"https://local.example.com/x.jpg", true},
      {"https://user:pw@cdn.example.com/x.jpg", true},
      {"http://cdn.example.com/x.jpg", false},
      {"HTTPS://cdn.example.com/x.jpg", false},
      {"ftp://cdn.example.com/x.jpg", false},
      {"https://", false},
      {"https:///x.jpg", false},
      {"https://:443/x.jpg", false},
      {"https://localhost/x.jpg", false},
      {"https://LocalHost:8080/x.jpg", false},
      {"https://localhost./x.jpg", false},
      {"https://yazici.local/x.jpg", false},
      {"https://metadata.google.INTERNAL/x", false},
      {"https://10.0.0.5/x.jpg", false},
      {"https://10.255.255.255/x.jpg", false},
      {"https://127.0.0.1:8443/x.jpg", false},
      {"https://169.254.169.254/latest", false},
      {"https://172.16.0.1/x.jpg", false},
      {"https://172.31.255.1/x.jpg", false},
      {"https://192.168.1.20/x.jpg", false},
      {"https://192.0.2.1/x.jpg", false},
      {"https://198.51.100.7/x.jpg", false},
      {"https://203.0.113.9/x.jpg", false},
      {"https://0.0.0.0/x.jpg", false},
      {"https://255.255.255.255/x.jpg", false},
      {"https://cdn.example.com@192.168.1.20/x.jpg", false},  // the host is after the last "@"
      {"https://a@b@10.1.2.3:99/x.jpg", false},
      {"https://[::1]/x.jpg", false},
      {"https://[2001:db8::1]:443/x.jpg", false},
      {"https://127.1/x.jpg", false},  // the resolver's short forms of loopback
      {"https://2130706433/x.jpg", false},
      {"https://0x7f.0.0.1/x.jpg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(image_url_allowed(c.url), c.allowed) << c.url;
}

TEST(ImageUrl, TheExtensionComesFromTheLastPathSegment) {
  struct Case {
    const char* url;
    const char* ext;
  } cases[] = {
      {"https://cdn.example.com/a/kofte.png", "png"},
      {"https://cdn.example.com/a/kofte.JPEG?x=1.gif", "jpeg"},
      {"https://cdn.example.com/a/kofte.webp#frag.gif", "webp"},
      {"https://cdn.example.com/a.b/kofte", "jpg"},
      {"https://cdn.example.com/a/kofte.", "jpg"},
      {"https://cdn.example.com/a/kofte.abcdefg", "jpg"},
      {"https://cdn.example.com/a/kofte.abcde", "abcde"},
      {"https://cdn.example.com/a/kofte.tar.gz", "gz"},
      {"https://cdn.example.com/a/kofte.p-g", "jpg"},
      {"https://cdn.example.com/a/kofte.çğ", "jpg"},
      {"https://cdn.example.com/a/", "jpg"},
      {"https://cdn.example.com/a/k.PnG?", "png"},
  };
  for (const auto& c : cases) EXPECT_EQ(image_file_extension(c.url), c.ext) << c.url;
}

TEST(ImageUrl, TheFileNameHashesTheUidAndCarriesTheRevision) {
  // SHA-256("abc") begins ba7816bf8f01cfea414140de5dae2223.
  EXPECT_EQ(image_file_name("abc", 3, "https://cdn.example.com/x.PNG"), "ba7816bf8f01cfea4141-3.png");
  EXPECT_EQ(image_file_name("abc", 4, "https://cdn.example.com/x.PNG"), "ba7816bf8f01cfea4141-4.png");
  EXPECT_NE(image_file_name("abd", 3, "https://cdn.example.com/x.png"),
            image_file_name("abc", 3, "https://cdn.example.com/x.png"));
}

TEST(ImageUrl, RedirectTargetsResolveAgainstTheAnsweringAddress) {
  struct Case {
    const char* from;
    const char* location;
    const char* expected;
  } cases[] = {
      {"https://a.example.com/p/q/r.png?x=1", "https://b.example.com/s.png", "https://b.example.com/s.png"},
      {"https://a.example.com/p/q/r.png", "//10.0.0.1/s.png", "https://10.0.0.1/s.png"},
      {"https://a.example.com:8443/p/q/r.png", "/s.png", "https://a.example.com:8443/s.png"},
      {"https://a.example.com/p/q/r.png?x=/y", "s.png", "https://a.example.com/p/q/s.png"},
      {"https://a.example.com", "s.png", "https://a.example.com/s.png"},
      {"http://127.0.0.1:5000/r", "/s.png?a://b", "http://127.0.0.1:5000/s.png?a://b"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_redirect(c.from, c.location), c.expected) << c.location;
}

}  // namespace
}  // namespace morvika::pos
